// Outcome of an administrative or workstation operation: a value, or one
// clear line saying why not.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace net {

// The failure side of a Result or Outcome: `return Error{"..."};`.
struct Error {
  std::string message;
  // The change is made but may not survive a crash (a failed sync after
  // it): a caller must not undo what depends on it.
  bool in_place = false;
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}              // NOLINT: implicit on purpose
  Result(Error error) : error_(std::move(error.message)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

// A result without a value.
class Outcome {
 public:
  Outcome() = default;
  Outcome(Error error) : ok_(false), in_place_(error.in_place), error_(std::move(error.message)) {}  // NOLINT
  template <typename T>
  static Outcome From(const Result<T>& result) {
    return result.ok() ? Outcome() : Outcome(Error{result.error()});
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  // A failure after the change was made (Error::in_place).
  bool in_place() const { return in_place_; }

 private:
  bool ok_ = true;
  bool in_place_ = false;
  std::string error_;
};

}  // namespace net
