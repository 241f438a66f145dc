#include "read_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mail/archive_export.h"
#include "mail/delivery.h"
#include "mail/reading.h"
#include "mail/user_table.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "platform/headless_desktop.h"
#include "posix/replace.h"
#include "session/startup.h"
#include "store/date_stamp.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "field_text.h"
#include "terminal_text.h"
#include "text/cp1252.h"

namespace kestrel_cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every box becomes a line on err, except the keep question, which the
// command line has answered already.
class ReadingDesktop final : public platform::HeadlessDesktop {
 public:
  ReadingDesktop(std::ostream& err, bool keep) : err_(err), keep_(keep) {}

  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    if (box.title == mail::kKeepTitle) return keep_ ? platform::Answer::Yes : platform::Answer::No;
    PrintBoxLine(err_, box);
    return box.buttons == platform::Buttons::YesNo ? platform::Answer::No : platform::Answer::Ok;
  }

 private:
  std::ostream& err_;
  bool keep_;
};

struct UserMail {
  session::WorkstationUser user;
  fs::path dir;  // the mail directory on the host
};

std::optional<UserMail> FindUserMail(net::NetWareClient& client, std::ostream& err) {
  std::optional<session::WorkstationUser> found = LoggedInUser(client, err);
  if (!found) return std::nullopt;
  if (!found->mail_dir.ends_with('\\')) found->mail_dir += '\\';
  const net::ResolvedPath resolved = client.ResolvePath(found->mail_dir);
  if (!resolved.ok) {
    err << "kestrel-cli: cannot reach the mail directory " << found->mail_dir << ": " << resolved.error << "\n";
    return std::nullopt;
  }
  return UserMail{std::move(*found), resolved.host_path};
}

// The mailbox with its lock, as the window holds it; refused in the
// window's own words while another copy holds it.
bool OpenLocked(const UserMail& mail, store::Mailbox& mailbox, std::ostream& err) {
  const store::MailboxResult opened = store::Mailbox::OpenMailbox(mail.dir, mail.user.own_object_id, mailbox);
  if (opened) return true;
  if (opened.outcome == store::MailboxOutcome::InUse) {
    err << ForTerminal(session::kMailboxInUseTitle) << ": " << ForTerminal(session::kMailboxInUseText) << "\n";
  } else {
    err << "kestrel-cli: cannot open the mailbox: " << mail::MailboxFailureReason(opened) << "\n";
  }
  return false;
}

// An attachment's name from another user's file: its last part only, so
// that extraction never writes outside the chosen directory.
std::string SafeFileName(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\:");
  std::string last(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (last.empty() || last == "." || last == "..") last = "ATTACHMENT";
  return last;
}

struct ReadLine {
  mail::ShownMessage shown;
  std::string body;
  std::string extracted;  // host path written, or empty
  std::string extract_error;
  bool kept = false;
};

json LineJson(const ReadLine& line) {
  json recipients = json::array();
  for (const std::string& name : line.shown.recipient_names) recipients.push_back(FieldText(name));
  json entry = {{"file", line.shown.file_name},
                {"sender", FieldText(line.shown.sender)},
                {"comment", FieldText(line.shown.comment)},
                {"date", line.shown.date},
                {"recipients", std::move(recipients)},
                {"body", ForTerminal(line.body)},
                {"acknowledgment_requested", line.shown.acknowledgment_requested},
                {"kept", line.kept}};
  if (line.shown.has_attachment) {
    entry["attachment"] = FieldText(line.shown.attachment_name);
    entry["attachment_length"] = line.shown.attachment_length;
    if (!line.extracted.empty()) entry["extracted"] = line.extracted;
    if (!line.extract_error.empty()) entry["extract_error"] = line.extract_error;
  }
  return entry;
}

void PrintLine(std::ostream& out, const ReadLine& line) {
  const mail::ShownMessage& s = line.shown;
  out << s.file_name << "  From: " << FieldText(s.sender) << "  Date: " << s.date << "\n";
  out << "Comment: " << FieldText(s.comment) << "\n";
  out << "To:";
  for (const std::string& name : s.recipient_names) out << " " << FieldText(name);
  out << "\n";
  if (s.has_attachment) {
    out << "Attachment: " << FieldText(s.attachment_name) << " (" << s.attachment_length << " bytes)";
    if (!line.extracted.empty()) out << " extracted to " << line.extracted;
    out << "\n";
  }
  out << "\n" << ForTerminal(line.body);
  if (!line.body.empty() && !line.body.ends_with('\n')) out << "\n";
  out << (line.kept ? "[kept]" : "[not kept]") << "\n\n";
}

}  // namespace

int RunRead(const ReadArguments& arguments, std::ostream& out, std::ostream& err) {
  net::EmulatedNetWare client(net::DefaultWorkstationDirectory());
  const std::optional<UserMail> mail = FindUserMail(client, err);
  if (!mail) return 1;
  store::Mailbox mailbox;
  if (!OpenLocked(*mail, mailbox, err)) return 1;
  const mail::UserTableScan scan = mail::ScanUserTable(client, mail->user.sys_drive);

  ReadingDesktop desktop(err, arguments.keep);
  mail::ReadingSession session{client,
                               desktop,
                               mailbox,
                               scan.table,
                               mail->user.sys_drive,
                               mail->user.mail_dir,
                               mail->user.own_object_id,
                               mail->user.own_login_name};
  mail::ReadingPass pass;
  // --keep promises to archive what it reads: what cannot be kept stays.
  pass.leave_unkept_waiting = arguments.keep;
  store::CurrentMessage message;
  std::string current_mail_file;
  std::vector<ReadLine> lines;
  const mail::ShowMailView show = [&](const store::CurrentMessage& shown_message, const mail::ShownMessage& shown) {
    lines.push_back({shown, shown_message.text, {}, {}, false});
  };

  mail::LoadResult result = mail::StartReadingPass(session, pass, message, current_mail_file, show);
  while (result.outcome == mail::LoadOutcome::Shown) {
    const std::size_t index = lines.size() - 1;
    ReadLine& line = lines[index];
    if (line.shown.has_attachment && !arguments.extract_dir.empty()) {
      const fs::path target = fs::path(arguments.extract_dir) / SafeFileName(line.shown.attachment_name);
      const mail::ExtractResult copied = mail::CopyAttachment((mail->dir / line.shown.file_name).string(), target);
      if (copied.outcome == mail::ExtractOutcome::Extracted) {
        line.extracted = target.string();
      } else {
        line.extract_error = "the attachment could not be extracted to " + target.string();
        err << "kestrel-cli: " << line.shown.file_name << ": " << line.extract_error << "\n";
      }
    }
    const int number = pass.IncomingSlot;
    result = mail::NextMail(session, pass, message, current_mail_file, show);  // may add a line
    lines[index].kept = pass.Keeps(number);
  }
  if (result.outcome == mail::LoadOutcome::Stop) return 1;

  const mail::ArchiveResult& archived = result.archive;
  // What should have been read and stays waiting: kept messages that could
  // not be archived, and files that could not be opened.
  std::vector<std::string> waiting;
  for (const mail::NotArchived& kept : archived.not_archived) waiting.push_back(kept.file_name);
  for (const int number : pass.unreadable) waiting.push_back(mail::SlotFileName(number - 1));
  if (arguments.json) {
    json messages = json::array();
    for (const ReadLine& line : lines) messages.push_back(LineJson(line));
    out << json{{"user", FieldText(mail->user.own_login_name)},
                {"messages", std::move(messages)},
                {"archived", archived.archived},
                {"deleted", archived.deleted},
                {"stayed_waiting", waiting}}
               .dump(2)
        << "\n";
  } else {
    for (const ReadLine& line : lines) PrintLine(out, line);
    out << lines.size() << " read, " << archived.archived << " archived, " << archived.deleted << " deleted";
    if (!waiting.empty()) out << ", " << waiting.size() << " stayed waiting";
    out << "\n";
  }
  return waiting.empty() && archived.problem.empty() ? 0 : 1;
}

namespace {

struct Entry {
  long position = 0;
  store::EntryLine line;
  mail::ArchivedMessage message;
  std::vector<std::string> recipients;
};

// Every entry of the mailbox in chain order, read without its lock: a
// running window may hold it.
std::optional<std::vector<Entry>> LoadArchive(const UserMail& mail, const mail::UserTable& table, std::ostream& err) {
  store::Mailbox mailbox;
  const fs::path path = mail.dir / store::MailboxFileName(mail.user.own_object_id);
  if (!fs::exists(fs::symlink_status(path))) return std::vector<Entry>{};
  const store::MailboxResult opened = store::Mailbox::OpenForReading(path, mail.user.own_object_id, mailbox);
  if (!opened) {
    err << "kestrel-cli: cannot open the mailbox: " << mail::MailboxFailureReason(opened) << "\n";
    return std::nullopt;
  }
  const store::ListResult listed = mailbox.ListEntries();
  if (!listed.result) {
    err << "kestrel-cli: the mailbox cannot be listed: " << mail::MailboxFailureReason(listed.result) << "\n";
    return std::nullopt;
  }
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < listed.entries.size(); ++i) {
    store::CurrentMessage message;
    const store::MailboxResult read = mailbox.ReadEntry(listed.entries[i].record, message);
    if (!read) {
      err << "kestrel-cli: entry " << i + 1 << " cannot be read: " << mail::MailboxFailureReason(read) << "\n";
      return std::nullopt;
    }
    const store::EntryLine& line = listed.entries[i];
    entries.push_back({static_cast<long>(i + 1),
                       line,
                       {line.sender, line.subject, message.header.DateStamp(), message.text},
                       mail::RecipientNames(table, message.RecipientIds)});
  }
  return entries;
}

json EntryJson(const Entry& entry, bool with_body) {
  json value = {{"position", entry.position},
                {"sender", FieldText(entry.line.sender)},
                {"comment", FieldText(entry.line.subject)},
                {"date", entry.line.date}};
  if (with_body) {
    json recipients = json::array();
    for (const std::string& name : entry.recipients) recipients.push_back(FieldText(name));
    value["recipients"] = std::move(recipients);
    value["body"] = ForTerminal(entry.message.body);
  }
  return value;
}

void PrintEntries(std::ostream& out, const std::vector<const Entry*>& entries, bool as_json) {
  if (as_json) {
    json list = json::array();
    for (const Entry* entry : entries) list.push_back(EntryJson(*entry, false));
    out << list.dump(2) << "\n";
    return;
  }
  for (const Entry* entry : entries) {
    out << std::right << std::setw(3) << entry->position << "  " << std::left << std::setw(12)
        << FieldText(entry->line.sender) << "  " << std::setw(16) << entry->line.date << "  "
        << FieldText(entry->line.subject) << "\n";
  }
}

// Whether position names one of the archive's count entries; if not, err
// says so.
bool InArchive(const std::optional<long>& position, std::size_t count, std::ostream& err) {
  if (position && *position >= 1 && *position <= static_cast<long>(count)) return true;
  err << "kestrel-cli: no archived message " << (position ? std::to_string(*position) : std::string("?"))
      << " (the archive holds " << count << ")\n";
  return false;
}

const Entry* At(const std::vector<Entry>& entries, const std::optional<long>& position, std::ostream& err) {
  if (!InArchive(position, entries.size(), err)) return nullptr;
  return &entries[static_cast<std::size_t>(*position - 1)];
}

}  // namespace

int RunArchive(const ArchiveArguments& arguments, std::ostream& out, std::ostream& err) {
  net::EmulatedNetWare client(net::DefaultWorkstationDirectory());
  const std::optional<UserMail> mail = FindUserMail(client, err);
  if (!mail) return 1;

  if (arguments.action == "delete") {
    store::Mailbox mailbox;
    if (!OpenLocked(*mail, mailbox, err)) return 1;
    const store::ListResult listed = mailbox.ListEntries();
    // An archive that cannot be listed holds nothing to delete.
    const std::size_t count = listed.result ? listed.entries.size() : 0;
    if (!InArchive(arguments.position, count, err)) return 1;
    const store::MailboxResult deleted = mailbox.DeleteEntry(*arguments.position);
    if (!deleted) {
      err << "kestrel-cli: the archived message could not be deleted: " << mail::MailboxFailureReason(deleted) << "\n";
      return 1;
    }
    out << "deleted " << *arguments.position << ", " << count - 1 << " archived\n";
    return 0;
  }

  const mail::UserTableScan scan = mail::ScanUserTable(client, mail->user.sys_drive);
  const std::optional<std::vector<Entry>> entries = LoadArchive(*mail, scan.table, err);
  if (!entries) return 1;

  if (arguments.action == "list" || arguments.action == "search") {
    std::vector<const Entry*> chosen;
    const std::string needle = text::Utf8ToCp1252(arguments.text).text;
    for (const Entry& entry : *entries) {
      if (arguments.action == "list" || mail::ArchiveEntryMatches(entry.message, needle)) chosen.push_back(&entry);
    }
    PrintEntries(out, chosen, arguments.json);
    return 0;
  }
  if (arguments.action == "show") {
    const Entry* entry = At(*entries, arguments.position, err);
    if (entry == nullptr) return 1;
    if (arguments.json) {
      out << EntryJson(*entry, true).dump(2) << "\n";
      return 0;
    }
    out << "From: " << FieldText(entry->line.sender) << "\nComment: " << FieldText(entry->line.subject)
        << "\nDate: " << entry->line.date << "\nTo:";
    for (const std::string& name : entry->recipients) out << " " << FieldText(name);
    out << "\n\n" << ForTerminal(entry->message.body) << "\n";
    return 0;
  }
  // export
  std::string mbox;
  for (const Entry& entry : *entries) mbox += mail::MboxrdMessage(entry.message);
  const posix::Status written = posix::ReplaceFileContents(arguments.mbox, mbox, 0600);
  if (!written) {
    err << "kestrel-cli: cannot write " << arguments.mbox << ": " << written.Describe() << "\n";
    return 1;
  }
  out << entries->size() << " archived messages written to " << arguments.mbox << "\n";
  return 0;
}

void AddReadCommands(CLI::App& app, int& exit_code) {
  auto read_arguments = std::make_shared<ReadArguments>();
  CLI::App* read = app.add_subcommand("read", "Read the waiting messages once, as the window's reading pass does");
  auto* keep = read->add_flag("--keep", read_arguments->keep, "Archive every message read");
  auto* keep_none = read->add_flag("--keep-none", read_arguments->keep_none, "Archive none of them");
  keep->excludes(keep_none);
  read->add_flag("--json", read_arguments->json, "Write JSON");
  read->add_option("--extract-dir", read_arguments->extract_dir, "Save each attachment in DIR")
      ->check(CLI::ExistingDirectory);
  read->callback([read_arguments, &exit_code] {
    // The slots read are deleted either way: the choice is never implied.
    if (!read_arguments->keep && !read_arguments->keep_none) {
      throw CLI::RequiredError("--keep or --keep-none (the messages read leave the mail directory)");
    }
    exit_code = RunRead(*read_arguments, std::cout, std::cerr);
  });

  auto archive_arguments = std::make_shared<ArchiveArguments>();
  CLI::App* archive = app.add_subcommand("archive", "The archived messages of the mailbox");
  archive->require_subcommand(1);
  archive->add_flag("--json", archive_arguments->json, "Write JSON");
  const auto run = [archive_arguments, &exit_code](const char* action) {
    return [archive_arguments, &exit_code, action] {
      archive_arguments->action = action;
      exit_code = RunArchive(*archive_arguments, std::cout, std::cerr);
    };
  };
  archive->add_subcommand("list", "List the archived messages")->callback(run("list"));
  CLI::App* show = archive->add_subcommand("show", "Show archived message N");
  show->add_option("N", archive_arguments->position, "Position in the list, from 1")->required();
  show->callback(run("show"));
  CLI::App* remove = archive->add_subcommand("delete", "Delete archived message N");
  remove->add_option("N", archive_arguments->position, "Position in the list, from 1")->required();
  remove->callback(run("delete"));
  CLI::App* search = archive->add_subcommand("search", "List the messages whose sender, comment or body holds TEXT");
  search->add_option("TEXT", archive_arguments->text, "Text to find, without regard to case")->required();
  search->callback(run("search"));
  CLI::App* save = archive->add_subcommand("export", "Write the archive as an mboxrd file");
  save->add_option("--mbox", archive_arguments->mbox, "The mbox file to write")->required();
  save->callback(run("export"));
}

}  // namespace kestrel_cli
