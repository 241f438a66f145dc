// Any byte string as a mail message file: the decoder and the reader of the
// current message must give an outcome, never crash, hang or over-allocate.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/mail_file.h"

namespace {

// One scratch file per fuzzing process: the reader opens files by name and
// refuses links, so the input goes into a real file.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path file = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern) / "MAIL00.IN";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(Scratch(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) return 0;
  }
  store::RecordFile file = store::RecordFile::Open(Scratch(), store::OpenMode::Read);
  if (!file.is_open()) return 0;
  const store::DecodeMessageResult decoded = store::DecodeMessageFile(file, "1A2B");
  if (decoded.status == store::DecodeStatus::Ok) {
    (void)store::LocateAttachment(decoded.message.header, size);
  }
  store::CurrentMessage message;
  const store::ReadMailResult read = store::ReadMailFile(message, Scratch(), "1A2B");
  // A loaded message has a body no longer than the records it came from.
  if (read.loaded() && message.text.size() > size) __builtin_trap();
  return 0;
}
