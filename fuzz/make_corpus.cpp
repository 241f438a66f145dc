// Writes the seed corpus of the fuzzers (and the sample files of the
// command-line tests): a few well-formed messages and mailboxes and a few
// damaged ones. Usage: store_corpus_gen DIR (DIR/message, DIR/mailbox).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/mail_file.h"
#include "store/mailbox.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads to the end through iterators; a file that cannot be opened gives an empty vector.
Bytes Load(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates what is there, so a shorter file leaves no old bytes behind its end.
void Save(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Goes through the program's own writer, so a message is well formed until Patch changes it. The
// date is a fixed text, which keeps the header's date the same from run to run. False when the
// writer fails.
bool Write(const fs::path& p, std::string_view recipients, std::string_view body, std::string_view comment, bool ack,
           std::string_view sender = "ALICE", std::string_view sender_id = "77") {
  store::CurrentMessage m;
  store::ResetCurrentMessage(m, 0);
  m.RecipientIds = recipients;
  store::MailFileContent c;
  c.body = body;
  c.comment = comment;
  c.own_login_name = sender;
  c.own_object_id = sender_id;
  c.ack_requested = ack;
  c.date_time_text = "05-03-2024 14:30:00";
  return static_cast<bool>(store::WriteMailFile(m, p, c));
}

// Changes the header of a written message file.
template <typename Change>
void Patch(const fs::path& p, Change change) {
  Bytes b = Load(p);
  store::HeaderRecord h;
  // The header is the first record of the file. The change gets it as a copy in h, beside all the
  // bytes in b.
  std::copy_n(b.begin(), store::RecordSize, h.bytes.begin());
  change(h, b);
  // The header goes back after the change, so an edit must go through h: one made to the first
  // record in b would be overwritten. b may grow or shrink in between, but must keep at least
  // RecordSize bytes.
  std::copy(h.bytes.begin(), h.bytes.end(), b.begin());
  Save(p, b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_corpus_gen DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path msg = root / "message";
  const fs::path box = root / "mailbox";
  fs::create_directories(msg);
  fs::create_directories(box);

  // Text is Windows-1252: \x96 is a dash and \xE9 an e with acute, one byte each. The run of 150
  // signs gives a long line without a blank to break it at.
  const std::string body = "Dear Bob,\r\n\r\nthe meeting moves to Tuesday \x96 room 4.\r\n" + std::string(150, '=') +
                           "\r\nCaf\xE9 at ten.";
  // Each recipient id is eight characters and a blank, so this message goes to two. Once ok is
  // false it stays false, and the Write calls after it are skipped.
  bool ok = Write(msg / "reply.nts", "00001A2B 0000004C ", body, "R\xE9union", true);
  ok = ok && Write(msg / "empty.nts", "00001A2B ", "", "Nothing to say", false);

  ok = ok && Write(msg / "attach.nts", "00001A2B ", "See the plan.", "Plan", false);
  // The attachment's bytes follow the last record, and the header alone tells of them: here the
  // name and a length of 16, two lines of 8 bytes.
  Patch(msg / "attach.nts", [](store::HeaderRecord& h, Bytes& b) {
    const std::string data = "PLAN 1\r\nPLAN 2\r\n";
    b.insert(b.end(), data.begin(), data.end());
    h.SetAttachmentName("PLAN.TXT");
    h.SetAttachmentLength(static_cast<double>(data.size()));
  });

  ok = ok && Write(msg / "old48.nts", "00001A2B ", "Written by version 0.48.", "Old", false);
  // Only the version number changes, 48 for 0.48; the records stay as the current writer laid them
  // out.
  Patch(msg / "old48.nts", [](store::HeaderRecord& h, Bytes&) { h.SetFormatVersion(48); });
  ok = ok && Write(msg / "newer58.nts", "00001A2B ", "From the future.", "New", false);
  Patch(msg / "newer58.nts", [](store::HeaderRecord& h, Bytes&) { h.SetFormatVersion(58); });

  // No recipient list: the block is line records only, read by a 0.47 reader.
  ok = ok && Write(msg / "nomarker.nts", "", "x", "No list", false);
  Patch(msg / "nomarker.nts", [](store::HeaderRecord& h, Bytes& b) {
    h.SetFormatVersion(47);
    store::BodyRecord r;
    std::copy_n(b.begin() + store::RecordSize, store::RecordSize, r.bytes.begin());
    // A line record is a two-byte length, low byte first, and its text: 5 and "hello", 15 and "End
    // Of Document". The explicit 9 keeps the NUL bytes, at which a plain literal would end.
    r.SetScrambledChunk(std::string("\x05\x00hello\x0F\x00", 9) + "End Of Document");
    std::copy(r.bytes.begin(), r.bytes.end(), b.begin() + store::RecordSize);
  });

  ok = ok && Write(msg / "truncated.nts", "00001A2B ", std::string(400, 'x'), "Cut", false);
  // 200 bytes cannot hold the 400 characters of the body, so the file ends inside its records.
  Patch(msg / "truncated.nts", [](store::HeaderRecord&, Bytes& b) { b.resize(200); });

  ok = ok && Write(msg / "damaged.nts", "00001A2B ", "short", "Damaged", false);
  Patch(msg / "damaged.nts", [](store::HeaderRecord&, Bytes& b) {
    store::BodyRecord r;
    std::copy_n(b.begin() + store::RecordSize, store::RecordSize, r.bytes.begin());
    // The first line record is sound (5, "short"); the second claims 0x60, or 96, bytes where only
    // the 4 of "tail" were put. The 27 counts 18 bytes up to the last F, 2 + 5 for the first line
    // and 2 for the false length.
    r.SetScrambledChunk(std::string("00001A2B  FFFFFFFF\x05\x00short\x60\x00", 27) + "tail");
    std::copy(r.bytes.begin(), r.bytes.end(), b.begin() + store::RecordSize);
  });

  // Mailboxes of user 1A2B: fresh, two entries, and a chain that loops.
  const fs::path work = root / "work";
  fs::create_directories(work);
  {
    store::Mailbox mailbox;
    ok = ok && store::Mailbox::OpenMailbox(work, "1A2B", mailbox);
    // Copied before the first append, while the mailbox holds no entry.
    fs::copy_file(work / "1A2B.BOX", box / "empty.BOX", fs::copy_options::overwrite_existing);
    ok = ok && mailbox.AppendEntry(msg / "reply.nts");
    ok = ok && Write(work / "MAIL00.IN", "00001A2B ", "Second message.\r\nTwo lines.", "Kept", false, "CAROL", "4C");
    ok = ok && mailbox.AppendEntry(work / "MAIL00.IN");
  }
  fs::copy_file(work / "1A2B.BOX", box / "1A2B.BOX", fs::copy_options::overwrite_existing);
  Bytes loop = Load(work / "1A2B.BOX");
  store::HeaderRecord second;
  // The second entry's NextHeader points back to the first.
  {
    store::Mailbox mailbox;
    ok = ok && store::Mailbox::OpenMailbox(work, "1A2B", mailbox);
    const store::ListResult list = mailbox.ListEntries();
    // The chain can be bent only with exactly two entries; entries[1] is read below.
    ok = ok && list.entries.size() == 2;
    if (ok) {
      const auto at = static_cast<std::size_t>(store::RecordOffset(list.entries[1].record));
      std::copy_n(loop.begin() + static_cast<std::ptrdiff_t>(at), store::RecordSize, second.bytes.begin());
      // Record 2 holds the first entry's header, so following the chain from there leads to the
      // second entry and back without an end.
      second.SetNextHeader(2);
      std::copy(second.bytes.begin(), second.bytes.end(), loop.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  Save(box / "loop.BOX", loop);
  fs::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "store_corpus_gen: could not write the corpus\n");
    return 1;
  }
  return 0;
}
