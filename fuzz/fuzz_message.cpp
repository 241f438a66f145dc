// Any byte string as a mail message file: the decoder and the reader of the
// current message must give an outcome, never crash, hang or over-allocate.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "store/mail_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("message", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  store::RecordFile file = store::RecordFile::Adopt(fd);
  const store::DecodeMessageResult decoded = store::DecodeMessageFile(file, "1A2B");
  if (decoded.status == store::DecodeStatus::Ok) {
    (void)store::LocateAttachment(decoded.message.header, size);
  }
  store::CurrentMessage message;
  const store::ReadMailResult read =
      store::ReadMailFile(message, "/proc/self/fd/" + std::to_string(file.fd()), "1A2B");
  // A loaded message has a body no longer than the records it came from.
  if (read.loaded() && message.text.size() > size) __builtin_trap();
  return 0;
}
