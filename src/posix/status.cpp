/*
 * Turns a failed step and its error number into one message, answering kNotRegularFile itself
 * before strerror is asked.
 */
#include "posix/status.h"

#include <cstring>

namespace posix {

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return std::strerror(error);
}

std::string Status::Describe() const {
  if (ok()) return {};
  std::string text = step;
  if (!text.empty()) text += ": ";
  return text + ErrorText(error);
}

}  // namespace posix
