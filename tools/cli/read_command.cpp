/*
 * Puts waiting messages through one reading pass, and lists, shows, searches, deletes, exports or
 * extracts archived ones. AddReadCommands binds the options to shared argument structs, and its
 * callbacks start RunRead or RunArchive while the command line is being parsed. Both open a
 * session and ask for the mailbox password before any message is shown. RunRead gathers its
 * messages through a callback and prints them after the pass. RunArchive sends deletion straight
 * to the mailbox; the other actions go through LoadArchive, where worker threads prepare entries
 * and the calling thread takes them in order, so shared output belongs to the calling thread
 * alone.
 */
#include "read_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <filesystem>
#include <functional>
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
#include "posix/fd.h"
#include "posix/replace.h"
#include "store/date_stamp.h"
#include "store/mail_file.h"
#include "store/kept_attachments.h"
#include "store/mailbox.h"
#include "cli_session.h"
#include "export_file.h"
#include "in_order.h"
#include "field_text.h"
#include "password_prompt.h"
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

  // The keep question is known by its title and gets the answer chosen by --keep. Another yes/no
  // box is printed and answered No, so nothing is agreed to that the user was not asked about; a
  // box with other buttons gets Ok.
  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override {
    if (box.title == mail::kKeepTitle) return keep_ ? platform::Answer::Yes : platform::Answer::No;
    PrintBoxLine(err_, box);
    return box.buttons == platform::Buttons::YesNo ? platform::Answer::No : platform::Answer::Ok;
  }

 private:
  std::ostream& err_;
  bool keep_;
};

// An attachment's name from another user's file: its last part only, so
// that extraction never writes outside the chosen directory.
std::string SafeFileName(std::string_view name) {
  // Both slashes and the colon count as separators, whatever the host uses: "C:\DOCS\A.TXT" and
  // "C:A.TXT" both give "A.TXT". A name ending in a separator gives an empty part, and "../.."
  // gives "..", so both become "ATTACHMENT".
  const std::size_t cut = name.find_last_of("/\\:");
  std::string last(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (last.empty() || last == "." || last == "..") last = "ATTACHMENT";
  return last;
}

// One message of the reading pass, filled in stages: the show callback sets the first three
// fields, the extraction step sets at most one of extracted and extract_error, and kept is set
// once NextMail has returned.
struct ReadLine {
  mail::ShownMessage shown;
  std::int32_t date_stamp = 0;
  std::string body;
  std::string extracted;  // host path written, or empty
  std::string extract_error;
  bool kept = false;
};

json LineJson(const ReadLine& line) {
  json recipients = json::array();
  for (const std::string& name : line.shown.recipient_names) recipients.push_back(JsonField(name));
  json entry = {{"file", line.shown.file_name},
                {"sender", JsonField(line.shown.sender)},
                {"comment", JsonField(line.shown.comment)},
                {"date", line.shown.date},
                {"date_iso", IsoDateJson<json>(line.date_stamp)},
                {"recipients", std::move(recipients)},
                {"body", JsonText(line.body)},
                {"acknowledgment_requested", line.shown.acknowledgment_requested},
                {"kept", line.kept}};
  // The attachment keys appear only for a message that has one. With neither "extracted" nor
  // "extract_error" present, no extraction was tried.
  if (line.shown.has_attachment) {
    entry["attachment"] = JsonField(line.shown.attachment_name);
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
    if (!line.extracted.empty()) out << " extracted to " << text::VisibleBytes(line.extracted);
    out << "\n";
  }
  out << "\n" << ForTerminal(line.body);
  // Ends an unfinished last line so that the kept mark starts on a line of its own; an empty body
  // gets no extra line.
  if (!line.body.empty() && !line.body.ends_with('\n')) out << "\n";
  out << (line.kept ? "[kept]" : "[not kept]") << "\n\n";
}

}  // namespace

// Returns 0 only when the pass finished, nothing stayed waiting and archiving reported no problem.
// Messages are collected first and printed at the end, because whether each is kept and what was
// archived is not known while they are being shown.
int RunRead(const ReadArguments& arguments, std::ostream& out, std::ostream& err) {
  const fs::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  ReadingDesktop desktop(err, arguments.keep);
  const std::unique_ptr<session::Session> started = StartSession(client, desktop, workstation,
                                                                 session::MailboxUse::Exclusive);
  if (!started) return 1;
  if (!MailboxUnlocked(started->mailbox, arguments.password_stdin, err)) return 1;
  const mail::Identity& identity = started->identity;
  started->UserTable = mail::ScanUserTable(client, identity.SysDrive).table;
  const fs::path mail_dir = identity.ResolveInMailDir().host_path;

  mail::ReadingSession session{identity, started->mailbox, started->UserTable};
  mail::Reading reading;
  // --keep promises to archive what it reads: what cannot be kept stays.
  reading.pass.leave_unkept_waiting = arguments.keep;
  std::vector<ReadLine> lines;
  // Called by StartReadingPass and NextMail for a message they show. It copies what the output
  // needs, since the loop and the printing below use it after the callback has returned.
  const mail::ShowMailView show = [&](const store::CurrentMessage& shown_message, const mail::ShownMessage& shown) {
    lines.push_back({shown, shown_message.header.DateStamp(), shown_message.text, {}, {}, false});
  };

  mail::LoadResult result = mail::StartReadingPass(session, reading, show);
  while (result.outcome == mail::LoadOutcome::Shown) {
    // A Shown outcome must come with one call of show, which makes the newest line the current
    // message. Without that call the index would be wrong, and with an empty vector the
    // subtraction would wrap around.
    const std::size_t index = lines.size() - 1;
    ReadLine& line = lines[index];
    if (line.shown.has_attachment && !arguments.extract_dir.empty()) {
      // Only the last part of the sender's file name is joined to the chosen directory. The copy
      // is taken from the waiting file in the mail directory before NextMail takes the pass
      // further.
      const fs::path target = fs::path(arguments.extract_dir) / SafeFileName(line.shown.attachment_name);
      const mail::ExtractResult copied = mail::CopyAttachment((mail_dir / line.shown.file_name).string(), target);
      if (copied.outcome == mail::ExtractOutcome::Extracted) {
        line.extracted = target.string();
      } else {
        line.extract_error = "the attachment could not be extracted to " + target.string();
        err << "kestrel-cli: " << line.shown.file_name << ": " << text::VisibleBytes(line.extract_error) << "\n";
      }
    }
    // Taken before NextMail, which moves the pass on; afterwards IncomingSlot may stand for
    // another message.
    const int number = reading.pass.IncomingSlot;
    result = mail::NextMail(session, reading, show);  // may add a line
    // Goes through the index and not through line: show may have pushed a new element during
    // NextMail, and a vector that grows can move its elements, which leaves the reference
    // dangling.
    lines[index].kept = reading.pass.Keeps(number);
  }
  if (result.outcome == mail::LoadOutcome::Stop) return 1;

  const mail::ArchiveResult& archived = result.archive;
  // What should have been read and stays waiting: kept messages that could
  // not be archived, and files that could not be opened.
  std::vector<std::string> waiting;
  for (const mail::NotArchived& kept : archived.not_archived) waiting.push_back(kept.file_name);
  // The pass numbers slots one higher than SlotFileName expects, so number 1 is looked up as 0.
  for (const int number : reading.pass.unreadable) waiting.push_back(mail::SlotFileName(number - 1));
  if (arguments.json) {
    json messages = json::array();
    for (const ReadLine& line : lines) messages.push_back(LineJson(line));
    out << JsonDump(json{{"user", JsonField(identity.OwnLoginName)},
                         {"messages", std::move(messages)},
                         {"archived", archived.archived},
                         {"deleted", archived.deleted},
                         {"stayed_waiting", waiting}})
        << "\n";
  } else {
    for (const ReadLine& line : lines) PrintLine(out, line);
    out << lines.size() << " read, " << archived.archived << " archived, " << archived.deleted << " deleted";
    if (!waiting.empty()) out << ", " << waiting.size() << " stayed waiting";
    out << "\n";
  }
  // The exit code tells a script that mail was left behind, even when other messages were read and
  // archived without trouble.
  return waiting.empty() && archived.problem.empty() ? 0 : 1;
}

namespace {

// One archived message on its way through LoadArchive. A worker fills it and hands it to the
// prepare callback; then the calling thread decides whether it is kept. Because chosen starts as
// true, a list keeps every entry and only a search clears it.
struct Entry {
  long position = 0;
  store::EntryLine line;
  mail::ArchivedMessage message;
  std::vector<std::string> recipients;
  std::optional<store::KeptAttachment> attachment;  // kept beside the mailbox
  bool chosen = true;                               // what a search found
  mail::PreparedMessage prepared;                   // what an export writes
  // Set by a worker and reported later by the calling thread, so that workers do not write to err.
  bool attachment_unreadable = false;
};

// The attachments kept beside the mailbox, looked up by entry.
class KeptAttachments {
 public:
  KeptAttachments(store::Mailbox& mailbox, const fs::path& mail_dir, std::string_view own_object_id)
      : folder_(store::AttachmentFolder::Open(mail_dir, own_object_id, false)) {
    // An unusable folder, a closed mailbox or keys that cannot be read leave keys_ empty, and Find
    // then reports no attachment for any entry.
    if (folder_.ok() && mailbox.is_open()) keys_ = mailbox.AttachmentKeys().value_or(std::vector<std::string>{});
  }
  // A folder that is there but cannot be used: its attachments are missing.
  std::optional<std::string> Missing() const {
    // ENOENT means there is no folder, which is normal when no attachment was ever kept; only
    // other failures are worth a warning.
    if (folder_.ok() || folder_.status().error == ENOENT) return std::nullopt;
    return folder_.Describe();
  }
  // The index counts from 0 in the order of ListEntries, so the entry at position 3 uses keys_[2].
  // Worker threads call this side by side, which is why it changes nothing and keys_ must stay as
  // the constructor left it.
  std::optional<store::KeptAttachment> Find(std::size_t index) const {
    if (index >= keys_.size()) return std::nullopt;
    return folder_.Find(keys_[index]);
  }

 private:
  store::AttachmentFolder folder_;
  std::vector<std::string> keys_;
};

// All of a kept attachment's bytes; nothing when they cannot be read.
std::optional<std::string> AttachmentBytes(const store::KeptAttachment& kept) {
  // Sized from the recorded length and read from behind the preamble, the same range that
  // ExtractKept copies. A short read counts as a failure, so a cut-off attachment is never passed
  // on as a whole one.
  std::string bytes(static_cast<std::size_t>(kept.length), '\0');
  if (posix::PReadFull(kept.fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(store::kAttachmentPreamble)) !=
      static_cast<ssize_t>(bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

// What a worker thread makes of each entry just read, body and all: it
// may use the entry and nothing that another thread changes.
using PrepareEntry = std::function<void(Entry&)>;
// Called with each entry in order on the calling thread after it was
// prepared; the entries it returns false for are not kept (so that no
// archive is held whole).
using EachEntry = std::function<bool(Entry&)>;

// The entries of the mailbox in chain order, from the mailbox as start-up
// opened it (read without its lock: a running window may hold it). They
// are read and prepared on a few threads side by side. The recipients'
// names are looked up only with a table.
std::optional<std::vector<Entry>> LoadArchive(store::Mailbox& mailbox, const mail::UserTable* table,
                                              const KeptAttachments& attachments, bool password_stdin,
                                              std::ostream& err, const PrepareEntry& prepare, const EachEntry& each) {
  // A mailbox that is not open gives an empty archive, not an error: a list prints no entries and
  // an export writes none. An empty optional means failure, and its reason is already on err.
  if (!mailbox.is_open()) return std::vector<Entry>{};  // none yet
  if (!MailboxUnlocked(mailbox, password_stdin, err)) return std::nullopt;
  const store::ListResult listed = mailbox.ListEntries();
  if (!listed.result) {
    err << "kestrel-cli: the mailbox cannot be listed: " << mail::MailboxFailureReason(listed.result) << "\n";
    return std::nullopt;
  }
  struct Slot {
    store::MailboxResult read;
    Entry entry;
  };
  // Made at full size before the work starts. Each work item touches only slots[i], so threads
  // never share an element and no growth moves one under another thread.
  std::vector<Slot> slots(listed.entries.size());
  const auto make_work = [&] {
    // Each work function owns its reader, so reading state is not shared between them. listed,
    // slots, table and attachments are captured by reference and must outlive the InOrder call.
    return [&, reader = mailbox.Reader()](std::size_t i) mutable {
      store::CurrentMessage message;
      Slot& slot = slots[i];
      slot.read = reader.ReadEntry(listed.entries[i].record, message);
      // Leaves the entry unprepared; the consumer looks at slot.read before it touches the entry.
      if (!slot.read) return;
      const store::EntryLine& line = listed.entries[i];
      std::vector<std::string> recipients = table != nullptr ? mail::RecipientNames(*table, message.RecipientIds)
                                                             : std::vector<std::string>{};
      Entry& entry = slot.entry;
      entry.position = static_cast<long>(i + 1);
      entry.line = line;
      // The names are copied here and moved on the next line; the other order would leave the
      // message without recipients. The attachment stays empty until prepare loads it for an
      // export.
      entry.message = {line.sender, line.subject, message.header.DateStamp(), std::move(message.text), recipients, {}};
      entry.recipients = std::move(recipients);
      entry.attachment = attachments.Find(i);
      prepare(entry);
    };
  };
  std::vector<Entry> entries;
  bool failed = false;
  constexpr std::size_t kAhead = 64;  // entries read beyond the one taken
  // The second function runs on this thread with i in ascending order, which is what lets it write
  // to err, append to entries and call each without a lock.
  InOrder(slots.size(), WorkerThreads(), kAhead, make_work, [&](std::size_t i) {
    Slot& slot = slots[i];
    if (!slot.read) {
      err << "kestrel-cli: entry " << i + 1 << " cannot be read: " << mail::MailboxFailureReason(slot.read) << "\n";
      // One unreadable entry ends the run and makes the whole load fail, so a caller never takes a
      // partial archive for a complete one.
      failed = true;
      return false;
    }
    if (each(slot.entry)) entries.push_back(std::move(slot.entry));
    // Gives back the entry's text and attachment handle as soon as it has been taken or refused.
    // Without this, slots would hold on to every entry until the end.
    slot = Slot{};
    return true;
  });
  if (failed) return std::nullopt;
  return entries;
}

json EntryJson(const Entry& entry, bool with_body) {
  json value = {{"position", entry.position},
                {"sender", JsonField(entry.line.sender)},
                {"comment", JsonField(entry.line.subject)},
                {"date", entry.line.date},
                {"date_iso", IsoDateJson<json>(entry.message.date_stamp)}};
  // The key is written for every entry, with null when no attachment was found. Both branches are
  // json because the conditional needs one common type.
  value["attachment"] = entry.attachment
                            ? json{{"name", JsonField(entry.attachment->name)}, {"size", entry.attachment->length}}
                            : json(nullptr);
  // Only ShowEntry asks for these. For a list or a search the body has been thrown away and no
  // names were looked up, so the fields would come out empty.
  if (with_body) {
    json recipients = json::array();
    for (const std::string& name : entry.recipients) recipients.push_back(JsonField(name));
    value["recipients"] = std::move(recipients);
    value["body"] = JsonText(entry.message.body);
  }
  return value;
}

void PrintEntries(std::ostream& out, const std::vector<const Entry*>& entries, bool as_json) {
  if (as_json) {
    json list = json::array();
    for (const Entry* entry : entries) list.push_back(EntryJson(*entry, false));
    out << JsonDump(list) << "\n";
    return;
  }
  for (const Entry* entry : entries) {
    // The alignment stays set on the stream, unlike setw, so every row has to switch back to right
    // for the number.
    out << std::right << std::setw(3) << entry->position << "  " << std::left << std::setw(12)
        << FieldText(entry->line.sender) << "  " << std::setw(16) << entry->line.date << "  "
        << FieldText(entry->line.subject);
    if (entry->attachment) out << "  [attachment " << FieldText(entry->attachment->name) << "]";
    out << "\n";
  }
}

// Writes the attachment into directory under its own name, never over a
// file that is there: a fresh file, synced, then linked to the name.
int ExtractKept(const Entry& entry, const fs::path& directory, std::ostream& out, std::ostream& err) {
  // The chain stops at the first step that fails and puts the reason in why. CopyRange gives 0 for
  // success and otherwise an error number. An entry without an attachment must be turned away by
  // the caller, since the optional is read unchecked.
  const fs::path target = directory / SafeFileName(entry.attachment->name);
  posix::Replacement fresh = posix::Replacement::Create(target, 0644);
  std::string why;
  if (!fresh.status()) {
    why = fresh.status().Describe();
  } else if (const int copied = posix::CopyRange(entry.attachment->fd.get(),
                                                 static_cast<off_t>(store::kAttachmentPreamble), fresh.fd(), 0,
                                                 entry.attachment->length)) {
    why = posix::Status::Failed("copy", copied).Describe();
  } else if (const ExportWritten published = PublishNewFile(fresh, target); !published.in_place) {
    why = published.status.error == EEXIST ? std::string("the file exists") : published.status.Describe();
  } else if (!published.status) {
    // The file is in place here, so why stays empty and the extraction counts as done; the user is
    // only told that a crash could lose it.
    err << "kestrel-cli: " << target.string() << " may not survive a crash: " << published.status.Describe() << "\n";
  }
  fresh.Discard();
  if (!why.empty()) {
    err << "kestrel-cli: cannot write " << target.string() << ": " << why << "\n";
    return 1;
  }
  out << "extracted " << entry.position << " to " << target.string() << " (" << entry.attachment->length << " bytes)\n";
  return 0;
}

// Whether position names one of the archive's count entries; if not, err
// says so.
bool InArchive(const std::optional<long>& position, std::size_t count, std::ostream& err) {
  // Positions run from 1 to count: with 5 entries, 0 and 6 are refused, and with an empty archive
  // every number is. Callers may read *position after true.
  if (position && *position >= 1 && *position <= static_cast<long>(count)) return true;
  err << "kestrel-cli: no archived message " << (position ? std::to_string(*position) : std::string("?"))
      << " (the archive holds " << count << ")\n";
  return false;
}

}  // namespace

namespace {

int DeleteArchived(store::Mailbox& mailbox, const ArchiveArguments& arguments, std::ostream& out, std::ostream& err) {
  if (!MailboxUnlocked(mailbox, arguments.password_stdin, err)) return 1;
  const store::ListResult listed = mailbox.ListEntries();
  // An archive that cannot be listed holds nothing to delete.
  const std::size_t count = listed.result ? listed.entries.size() : 0;
  if (!InArchive(arguments.position, count, err)) return 1;
  const store::MailboxResult deleted = mailbox.DeleteEntry(*arguments.position);
  // NotDurable means the entry is gone but may come back after a crash, so it goes on to the
  // success line and then returns 1 with a warning.
  if (!deleted && deleted.outcome != store::MailboxOutcome::NotDurable) {
    err << "kestrel-cli: the archived message could not be deleted: " << mail::MailboxFailureReason(deleted) << "\n";
    return 1;
  }
  // InArchive has made sure that count is at least 1, so the subtraction cannot wrap.
  out << "deleted " << *arguments.position << ", " << count - 1 << " archived\n";
  if (!deleted) {
    err << "kestrel-cli: the deletion is in place but may not be durable (a crash may undo it): "
        << deleted.status.Describe() << "\n";
    return 1;
  }
  return 0;
}

void ShowEntry(const Entry& entry, bool as_json, std::ostream& out) {
  if (as_json) {
    out << JsonDump(EntryJson(entry, true)) << "\n";
    return;
  }
  out << "From: " << FieldText(entry.line.sender) << "\nComment: " << FieldText(entry.line.subject)
      << "\nDate: " << entry.line.date << "\nTo:";
  for (const std::string& name : entry.recipients) out << " " << FieldText(name);
  if (entry.attachment) {
    out << "\nAttachment: " << FieldText(entry.attachment->name) << " (" << entry.attachment->length << " bytes)";
  }
  out << "\n\n" << ForTerminal(entry.message.body) << "\n";
}

// Where an export goes, a file or standard output, as the entries are read:
// each entry's head and prepared rest, a megabyte's worth at a time, so that
// the disk writes one batch while the next is made and no archive is held
// whole.
class ArchiveExport {
 public:
  ArchiveExport(const ArchiveArguments& arguments, std::string_view server_name, std::ostream& out)
      : path_(arguments.mbox), mbox_(server_name), out_(out) {
    // A path of "-" leaves sink_ null, and the other methods take that as standard output.
    if (path_ == "-") return;
    const ExportMode mode = arguments.force    ? ExportMode::kReplace
                            : arguments.append ? ExportMode::kAppend
                                               : ExportMode::kCreate;
    sink_ = std::make_unique<ExportSink>(path_, mode);
  }
  // Whether the file could be made; if not, err says why.
  bool Ready(std::ostream& err) const { return !sink_ || Written({sink_->status()}, err); }
  void Add(mail::PreparedMessage& prepared) {
    // Heads are made here, on the calling thread and in archive order; only the rest of the
    // message comes from the workers.
    batch_.push_back(mbox_.HeadOf(prepared));
    // Must come before the move below, after which the size of rest can no longer be relied on.
    // With entries of 400,000 bytes, the third brings the sum to 1,200,000, past the 1,048,576 of
    // kBatch, and the batch is sent.
    batch_bytes_ += batch_.back().size() + prepared.rest.size();
    batch_.push_back(std::move(prepared.rest));
    if (batch_bytes_ >= kBatch) Send();
  }
  int Finish(std::size_t count, std::ostream& err) {
    // Sends the last batch, which has usually not reached kBatch.
    Send();
    if (!sink_) {
      // The count goes to err because out carries the mbox data itself.
      err << count << " archived messages written\n";
      return 0;
    }
    const ExportWritten written = sink_->Finish();
    if (!Written(written, err)) return 1;
    out_ << count << " archived messages written to " << path_ << "\n";
    if (!written.status) {
      err << "kestrel-cli: " << path_
          << " is in place but may not be durable (a crash may undo it): " << written.status.Describe() << "\n";
      return 1;
    }
    return 0;
  }

 private:
  static constexpr std::size_t kBatch = std::size_t{1} << 20;

  void Send() {
    if (sink_) {
      sink_->Write(batch_);
    } else {
      for (const std::string& piece : batch_) out_ << piece;
      batch_.clear();
    }
    batch_bytes_ = 0;
  }
  // Whether the export is in place; if not, err says why.
  bool Written(const ExportWritten& written, std::ostream& err) const {
    // True also when the file is in place but its status is bad; Finish then reports the doubt
    // about durability separately and returns 1.
    if (written.in_place || written.status) return true;
    if (written.status.error == EEXIST) {
      err << "kestrel-cli: " << path_ << " exists: --force replaces it, --append adds to it\n";
    } else {
      err << "kestrel-cli: cannot write " << path_ << ": " << written.status.Describe() << "\n";
    }
    return false;
  }

  std::string path_;
  mail::MboxWriter mbox_;
  std::ostream& out_;
  std::unique_ptr<ExportSink> sink_;  // none for standard output
  std::vector<std::string> batch_;
  std::size_t batch_bytes_ = 0;
};

}  // namespace

int RunArchive(const ArchiveArguments& arguments, std::ostream& out, std::ostream& err) {
  const fs::path workstation = net::DefaultWorkstationDirectory();
  net::EmulatedNetWare client(workstation);
  ReadingDesktop desktop(err, false);
  const bool deleting = arguments.action == "delete";
  // Deleting changes the mailbox and asks for exclusive use. The other actions only read it and
  // share it, so they can run beside an open window.
  const std::unique_ptr<session::Session> started = StartSession(
      client, desktop, workstation, deleting ? session::MailboxUse::Exclusive : session::MailboxUse::Shared);
  if (!started) return 1;
  store::Mailbox& mailbox = started->mailbox;
  if (deleting) return DeleteArchived(mailbox, arguments, out, err);

  // A list or a search shows no recipients: no user table is needed.
  const bool with_recipients = arguments.action == "export" || arguments.action == "show";
  if (with_recipients) started->UserTable = mail::ScanUserTable(client, started->identity.SysDrive).table;
  // The search text is converted to Windows-1252 before it is compared with the messages.
  const mail::ArchiveSearch search(text::Utf8ToCp1252(arguments.text).text);
  const std::string server_name = ServerName(client);
  // Holds a value only for the export action, and the code below tests it to tell an export from
  // the rest.
  std::optional<ArchiveExport> exported;
  if (arguments.action == "export") {
    exported.emplace(arguments, server_name, out);
    if (!exported->Ready(err)) return 1;
  }
  const KeptAttachments attachments(mailbox, started->identity.ResolveInMailDir().host_path,
                                    started->identity.OwnObjectId);
  if (const std::optional<std::string> missing = attachments.Missing()) {
    err << "kestrel-cli: the attachments are missing: " << *missing << "\n";
  }
  // Runs on worker threads: it changes only its own entry and just reads what it captures. Loading
  // attachments and composing the mbox text happen here, so that several entries can be worked on
  // at once.
  const PrepareEntry prepare = [&](Entry& entry) {
    if (exported) {
      if (entry.attachment) {
        if (std::optional<std::string> bytes = AttachmentBytes(*entry.attachment)) {
          entry.message.attachment = mail::ArchivedAttachment{entry.attachment->name, std::move(*bytes)};
        } else {
          entry.attachment_unreadable = true;
        }
      }
      entry.prepared = mail::PrepareMessage(entry.message, server_name);
    } else if (arguments.action == "search") {
      entry.chosen = search.Matches(entry.message);
    }
    // Only show and extract use the text; the export has made its own.
    if (arguments.action != "show" && arguments.action != "extract") {
      // Swapping with an empty string gives the memory back, where clear() could keep the
      // capacity. A long archive can then be listed without holding its bodies.
      std::string().swap(entry.message.body);
      entry.message.attachment.reset();
    }
  };
  std::size_t count = 0;
  const EachEntry each = [&](Entry& entry) {
    // Counts entries that are dropped as well, because InArchive needs the size of the archive:
    // for message 3 of 5, count ends at 5 while one entry is kept.
    ++count;
    if (exported) {
      if (entry.attachment_unreadable) {
        err << "kestrel-cli: the attachment of " << entry.position << " cannot be read\n";
      }
      exported->Add(entry.prepared);
      return false;
    }
    // position is optional, and an empty one equals no number, so then no entry is kept.
    if (arguments.action == "show" || arguments.action == "extract") return entry.position == arguments.position;
    return entry.chosen;
  };
  std::optional<std::vector<Entry>> entries = LoadArchive(mailbox, with_recipients ? &started->UserTable : nullptr,
                                                          attachments, arguments.password_stdin, err, prepare, each);
  // LoadArchive has already given the reason. Finish is skipped, so a failed export is not
  // announced as written; batches already sent to standard output stay there.
  if (!entries) return 1;
  if (exported) return exported->Finish(count, err);

  if (arguments.action == "list" || arguments.action == "search") {
    std::vector<const Entry*> chosen;
    for (const Entry& entry : *entries) chosen.push_back(&entry);
    PrintEntries(out, chosen, arguments.json);
    return 0;
  }
  if (!InArchive(arguments.position, count, err)) return 1;
  // A position within 1 to count matched exactly one entry in each, so the vector holds that entry
  // alone.
  const Entry& entry = entries->front();
  if (arguments.action == "show") {
    ShowEntry(entry, arguments.json, out);
    return 0;
  }
  // extract
  if (!entry.attachment) {
    err << "kestrel-cli: archived message " << entry.position << " has no attachment kept\n";
    return 1;
  }
  return ExtractKept(entry, arguments.to, out, err);
}

constexpr const char* kPasswordStdinHelp = "Read the mailbox password from standard input (one line)";

// The callbacks run later, inside app.parse, when this function has returned. They hold the
// argument structs by shared_ptr, which keeps the fields bound to the options alive; exit_code is
// held by reference and must outlive the parse.
void AddReadCommands(CLI::App& app, int& exit_code) {
  auto read_arguments = std::make_shared<ReadArguments>();
  CLI::App* read = app.add_subcommand("read", "Read the waiting messages once, as the window's reading pass does");
  auto* keep = read->add_flag("--keep", read_arguments->keep, "Archive every message read");
  auto* keep_none = read->add_flag("--keep-none", read_arguments->keep_none, "Archive none of them");
  keep->excludes(keep_none);
  read->add_flag("--json", read_arguments->json, "Write JSON");
  // A missing directory is refused during parsing, before any message is read.
  read->add_option("--extract-dir", read_arguments->extract_dir, "Save each attachment in DIR")
      ->check(CLI::ExistingDirectory);
  read->callback([read_arguments, &exit_code] {
    // The slots read are deleted either way: the choice is never implied.
    if (!read_arguments->keep && !read_arguments->keep_none) {
      // RequiredError is a CLI::ParseError, so main prints it as a usage error and returns 2
      // without opening a session.
      throw CLI::RequiredError("--keep or --keep-none (the messages read leave the mail directory)");
    }
    exit_code = RunRead(*read_arguments, std::cout, std::cerr);
  });

  read->add_flag("--password-stdin", read_arguments->password_stdin, kPasswordStdinHelp);

  auto archive_arguments = std::make_shared<ArchiveArguments>();
  CLI::App* archive = app.add_subcommand("archive", "The archived messages of the mailbox");
  archive->require_subcommand(1);
  // Before or after the subcommand alike.
  const auto json_flag = [&](CLI::App* command) { command->add_flag("--json", archive_arguments->json, "Write JSON"); };
  const auto password_flag = [&](CLI::App* command) {
    command->add_flag("--password-stdin", archive_arguments->password_stdin, kPasswordStdinHelp);
  };
  json_flag(archive);
  password_flag(archive);
  // Makes the callback for one action. The name must match the strings RunArchive compares with,
  // and as a bare pointer it must be a literal or live as long as the callback.
  const auto run = [archive_arguments, &exit_code](const char* action) {
    return [archive_arguments, &exit_code, action] {
      archive_arguments->action = action;
      exit_code = RunArchive(*archive_arguments, std::cout, std::cerr);
    };
  };
  CLI::App* list = archive->add_subcommand("list", "List the archived messages");
  list->callback(run("list"));
  CLI::App* show = archive->add_subcommand("show", "Show archived message N");
  // show, delete and extract all write to the same position field; that works because exactly one
  // archive subcommand is accepted per run.
  show->add_option("N", archive_arguments->position, "Position in the list, from 1")->required();
  show->callback(run("show"));
  CLI::App* remove = archive->add_subcommand("delete", "Delete archived message N");
  remove->add_option("N", archive_arguments->position, "Position in the list, from 1")->required();
  remove->callback(run("delete"));
  CLI::App* search = archive->add_subcommand("search", "List the messages whose sender, comment or body holds TEXT");
  search->add_option("TEXT", archive_arguments->text, "Text to find, without regard to case")->required();
  search->callback(run("search"));
  CLI::App* save = archive->add_subcommand("export", "Write the archive as an mboxrd file");
  save->add_option("--mbox", archive_arguments->mbox, "The mbox file to write, - for standard output")->required();
  auto* force = save->add_flag("--force", archive_arguments->force, "Replace the file when it exists");
  auto* append = save->add_flag("--append", archive_arguments->append, "Add to the file when it exists");
  // With both flags refused together, the choice of mode in ArchiveExport never has to rank them.
  force->excludes(append);
  save->callback(run("export"));
  CLI::App* extract = archive->add_subcommand("extract", "Write the attachment of archived message N");
  extract->add_option("N", archive_arguments->position, "Position in the list, from 1")->required();
  extract->add_option("--to", archive_arguments->to, "The directory to write it in (the current one)")
      ->check(CLI::ExistingDirectory);
  extract->callback(run("extract"));
  // Only these three take --json after their name, as RunArchive looks at the flag for no other
  // action.
  for (CLI::App* command : {list, show, search}) json_flag(command);
  for (CLI::App* command : {list, show, remove, search, save, extract}) password_flag(command);
}

}  // namespace kestrel_cli
