// Any byte string as a mailbox: open, list, read every entry, append and
// delete must each give an outcome, never crash, hang or over-allocate.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/mail_file.h"
#include "store/mailbox.h"

namespace {

// One scratch directory per fuzzing process, with a valid incoming message.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    store::CurrentMessage m;
    store::ResetCurrentMessage(m, 0);
    m.RecipientIds = "00001A2B ";
    store::MailFileContent content;
    content.body = "A kept message\r\nwith two lines";
    content.comment = "Kept";
    content.own_login_name = "BOB";
    content.own_object_id = "77";
    if (!store::WriteMailFile(m, std::filesystem::path(pattern) / "MAIL00.IN", content)) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = Scratch();
  {
    std::ofstream box(dir / "1A2B.BOX", std::ios::binary | std::ios::trunc);
    box.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  store::Mailbox mailbox;
  if (!store::Mailbox::OpenMailbox(dir, "1A2B", mailbox)) return 0;
  const store::ListResult list = mailbox.ListEntries();
  store::CurrentMessage message;
  for (const store::EntryLine& line : list.entries) (void)mailbox.ReadEntry(line.record, message);
  if (list.result) {
    (void)mailbox.AppendEntry(dir / "MAIL00.IN");
    (void)mailbox.DeleteEntry(1);
    // What the store wrote must read back as a whole mailbox.
    const store::ListResult again = mailbox.ListEntries();
    if (again.result.outcome == store::MailboxOutcome::Corrupt) __builtin_trap();
  }
  return 0;
}
