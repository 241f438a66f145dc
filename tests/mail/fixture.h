/*
 * Gives a test a directory of its own that disappears with the TempDir object, and reads or writes
 * whole files in binary mode, so CR LF pairs stay as they are. Paths built from a TempDir are
 * plain strings that hold no ownership: the object must outlive their use.
 */
#pragma once
// Small helpers shared by the mail tests: a temporary directory and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace mail_testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so path_ can take the string only after
    // the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-mail-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    // With an error_code, a failed removal is dropped instead of thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// A file of `size` bytes; large ones are sparse.
inline void MakeFileOfSize(const std::string& path, std::uintmax_t size) {
  WriteFile(path, "");
  std::filesystem::resize_file(path, size);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in dir that are incoming mail, sorted.
inline std::vector<std::string> IncomingNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename();
    // Case matters here and the extension does not: MAIL.TXT is listed, mail05.in is not.
    if (name.starts_with("MAIL")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mail_testing
