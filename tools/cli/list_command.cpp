/*
 * Prints the messages waiting in the user's mail directory and the number of archived ones, as
 * text or JSON. RunList starts a session, scans the directory for slots, has Describe decode each
 * file into an IncomingLine, counts the archive and hands both to one printer. An open mailbox
 * must pass its password check before a message file is opened. A file or archive that cannot be
 * read does not stop the listing: its error goes to the error stream afterwards and makes the exit
 * status 1.
 */
#include "list_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iomanip>
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mail/delivery.h"
#include "mail/incoming.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "posix/status.h"
#include "text/cp1252.h"
#include "store/date_stamp.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store/record_file.h"
#include "cli_session.h"
#include "field_text.h"
#include "password_prompt.h"
#include "terminal_text.h"

namespace kestrel_cli {
namespace {

// One slot as both printers take it. The sender's texts stay in code page 1252 until printed,
// since terminal and JSON output treat control characters differently. With error set, the other
// fields may hold only their defaults.
struct IncomingLine {
  int slot = 0;
  std::string file;
  std::string sender;   // code page 1252, as the sender wrote it
  std::string comment;  // code page 1252, plain
  std::string date;     // "dd-mm-yyyy hh:mm", or empty
  std::int32_t date_stamp = 0;
  std::string attachment;  // code page 1252 name, empty when none
  std::uint64_t attachment_length = 0;
  bool ack_requested = false;
  std::string error;  // set when the file could not be decoded
};

IncomingLine Describe(const std::filesystem::path& path, int slot, const std::string& own_object_id) {
  IncomingLine line;
  line.slot = slot;
  line.file = mail::SlotFileName(slot);
  // A record file refuses a link or FIFO planted in the mail directory.
  store::RecordFile file = store::RecordFile::Open(path, store::OpenMode::Read);
  if (!file.is_open()) {
    line.error = file.ErrorText();
    return line;
  }
  const store::DecodeMessageResult decoded = store::DecodeMessageFile(file, own_object_id);
  const store::DecodedMessage& message = decoded.message;
  line.sender = message.header.SenderName();
  line.comment = message.comment;
  line.date = store::DateStampText(message.header.DateStamp());
  line.date_stamp = message.header.DateStamp();
  line.ack_requested = message.header.AckBitSet();
  // The header's attachment name counts only with a length above 0, so an empty name tells the
  // printers there is none.
  if (message.attachment_length > 0) {
    line.attachment = message.header.AttachmentName();
    line.attachment_length = message.attachment_length;
  }
  // The fields above are copied even when decoding failed. An empty error would pass for success,
  // hence the fallback word.
  if (decoded.status != store::DecodeStatus::Ok) line.error = decoded.detail.empty() ? "unreadable" : decoded.detail;
  return line;
}

// A count of 0 is an archive that is empty or not yet made; no count is one that cannot be read,
// and error then says why.
struct Archive {
  std::optional<std::size_t> count;  // nothing when the mailbox is damaged
  std::string error;
};

// Counts the entries of the mailbox as start-up opened it (without its
// lock: a running window may hold it).
Archive CountArchived(store::Mailbox& mailbox) {
  if (!mailbox.is_open()) return {0, {}};  // none yet
  const store::ChainResult chain = mailbox.ReadChain();
  if (!chain.result) return {std::nullopt, chain.result.detail.empty() ? "damaged mailbox" : chain.result.detail};
  return {chain.records.size(), {}};
}

void PrintText(std::ostream& out, const std::vector<IncomingLine>& lines, const Archive& archive) {
  for (const IncomingLine& line : lines) {
    out << line.file << "  ";
    if (!line.error.empty()) {
      out << "(unreadable: " << line.error << ")\n";
      // An unreadable slot gets this short line, yet still counts in the waiting total below.
      continue;
    }
    // The widths pad but do not cut: a sender longer than 12 pushes the rest of its line to the
    // right. setw holds for one value, so each column sets its own.
    out << std::left << std::setw(12) << FieldText(line.sender) << "  " << std::setw(16) << line.date << "  "
        << FieldText(line.comment);
    if (!line.attachment.empty()) {
      out << "  [" << FieldText(line.attachment) << ", " << line.attachment_length << " bytes]";
    }
    out << "\n";
  }
  out << lines.size() << " waiting, ";
  if (archive.count) {
    out << *archive.count << " archived\n";
  } else {
    out << "archive unreadable\n";
  }
}

void PrintJson(std::ostream& out, const std::string& user, const std::vector<IncomingLine>& lines,
               const Archive& archive) {
  // nlohmann::json sorts its keys, so the document prints archived, incoming, user whatever the
  // order here.
  nlohmann::json incoming = nlohmann::json::array();
  for (const IncomingLine& line : lines) {
    nlohmann::json entry = {{"slot", line.slot},
                            {"file", line.file},
                            {"sender", JsonField(line.sender)},
                            {"comment", JsonField(line.comment)},
                            {"date", line.date},
                            {"date_iso", IsoDateJson<nlohmann::json>(line.date_stamp)},
                            {"attachment", JsonField(line.attachment)},
                            {"attachment_length", line.attachment_length},
                            {"acknowledgment_requested", line.ack_requested}};
    if (!line.error.empty()) entry["error"] = line.error;
    incoming.push_back(std::move(entry));
  }
  nlohmann::json document = {{"user", user}, {"incoming", std::move(incoming)}};
  // Null tells an unreadable archive from an empty one, which is 0.
  document["archived"] = archive.count ? nlohmann::json(*archive.count) : nlohmann::json(nullptr);
  out << JsonDump(document) << "\n";
}

}  // namespace

int RunList(const ListArguments& arguments, std::ostream& out, std::ostream& err) {
  const std::filesystem::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  // Client and desktop are declared before the session, so they outlive it. With false, a
  // yes-or-no question is answered No.
  ConsoleDesktop desktop(err, false);
  const std::unique_ptr<session::Session> started = StartSession(client, desktop, workstation,
                                                                 session::MailboxUse::Shared);
  if (!started) return 1;
  const mail::Identity& user = started->identity;
  const net::ResolvedPath mail_dir = user.ResolveInMailDir();
  // The path is scanned only when it resolved; otherwise the blank scan goes unread, as the next
  // test checks mail_dir.ok first.
  const mail::IncomingScan scan = mail_dir.ok ? mail::ScanIncoming(mail_dir.host_path) : mail::IncomingScan{};
  if (!mail_dir.ok || !scan.status) {
    err << "kestrel-cli: cannot read the mail directory " << user.MailDir << ": "
        << (mail_dir.ok ? scan.status.Describe() : mail_dir.error) << "\n";
    return 1;
  }

  // The archive's password guards the waiting mail too.
  if (started->mailbox.is_open() && !MailboxUnlocked(started->MailboxHeader, arguments.password_stdin, err)) return 1;
  std::vector<IncomingLine> lines;
  const std::filesystem::path directory(mail_dir.host_path);
  for (const mail::IncomingSlot& slot : scan.slots) {
    lines.push_back(Describe(directory / slot.name, slot.slot, user.OwnObjectId));
  }
  // A directory under a slot's name is no mail, but it is reported like a
  // planted link: the user should know what blocks the slot.
  for (const mail::IncomingSlot& slot : scan.directories) {
    IncomingLine line;
    line.slot = slot.slot;
    line.file = mail::SlotFileName(slot.slot);
    line.error = posix::ErrorText(posix::kNotRegularFile);
    lines.push_back(std::move(line));
  }
  // Files and directories were appended as two runs; the sort merges them: files in slots 1 and 4
  // and a directory in slot 2 come out as 1, 2, 4.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const IncomingLine& a, const IncomingLine& b) { return a.slot < b.slot; });
  const Archive archive = CountArchived(started->mailbox);

  if (arguments.json) {
    PrintJson(out, JsonField(user.OwnLoginName), lines, archive);
  } else {
    PrintText(out, lines, archive);
  }
  // The listing is already out here. With three slots, one of them unreadable, and a sound
  // archive, all three are listed, one line goes to err and the status is 1.
  bool damaged = !archive.count;
  for (const IncomingLine& line : lines) {
    if (!line.error.empty()) {
      err << "kestrel-cli: " << line.file << ": " << line.error << "\n";
      damaged = true;
    }
  }
  if (!archive.count) err << "kestrel-cli: mailbox: " << archive.error << "\n";
  return damaged ? 1 : 0;
}

void AddListCommand(CLI::App& app, int& exit_code) {
  auto arguments = std::make_shared<ListArguments>();
  CLI::App* list = app.add_subcommand("list", "List the waiting incoming messages and the archive size");
  list->add_flag("--json", arguments->json, "Write JSON");
  list->add_flag("--password-stdin", arguments->password_stdin,
                 "Read the mailbox password from standard input (one line)");
  // The callback's copy of the shared pointer keeps the arguments alive until parsing runs it;
  // exit_code is held by reference and must live that long.
  list->callback([arguments, &exit_code] { exit_code = RunList(*arguments, std::cout, std::cerr); });
}

}  // namespace kestrel_cli
