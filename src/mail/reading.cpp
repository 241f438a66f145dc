/*
 * Walks the incoming mail slots of one user, shows the messages one at a time, and at the end
 * hands the files found to the mailbox to be archived or deleted. LoadNextIncoming is the engine:
 * it moves ReadingPass::IncomingSlot forward until a message can be shown, and runs
 * ArchiveKeptMessages once no slot is left. Between two loads the caller decides the message's
 * fate with NextMail, or with BeginReply followed by ContinueAfterReply; both record a keep flag
 * before the slot advances. Reading carries the shared state, so extraction and the keep prompt
 * act on whichever message IncomingSlot stands at. Declining a message merely sets a flag, and its
 * file stays on disk until the pass ends.
 */
#include "mail/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>

#include "mail/acknowledgment.h"
#include "mail/delivery.h"
#include "mail/incoming.h"
#include "net/netware_client.h"
#include "net/paths.h"
#include "posix/directory.h"
#include "posix/fd.h"
#include "posix/open.h"
#include "posix/replace.h"
#include "posix/status.h"
#include "store/date_stamp.h"
#include "store/mailbox.h"
#include "store/version.h"
#include "text/ascii.h"
#include "text/cp1252.h"

namespace mail {

std::string MailboxFailureReason(const store::MailboxResult& result) {
  // Either part may be missing: a cause alone gets no leading separator, and with neither the
  // result is empty, which Describe below replaces with a fixed text.
  std::string reason = result.detail;
  // A detail that ends with the cause already is not told it twice.
  const std::string cause = result.status.Describe();
  if (!cause.empty() && !reason.ends_with(cause)) {
    if (!reason.empty()) reason += ": ";
    reason += cause;
  }
  return reason;
}
namespace {

using platform::Buttons;
using platform::Icon;

// An empty result means the name did not resolve, and callers test for that. An empty name gives
// the mail directory itself.
std::string HostPath(ReadingSession& session, std::string_view name) {
  const net::ResolvedPath resolved = session.identity.ResolveInMailDir(name);
  return resolved.ok ? resolved.host_path : std::string();
}

void Show(platform::Desktop& desktop, std::string_view text, std::string_view title, Icon icon,
          Buttons buttons = Buttons::Ok) {
  desktop.MessageBox({std::string(text), std::string(title), buttons, icon});
}

std::string Describe(const store::MailboxResult& result) {
  const std::string reason = MailboxFailureReason(result);
  return reason.empty() ? std::string("the mailbox refused it") : reason;
}

bool Contains(const std::vector<int>& numbers, int number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Passes over a message that will not be kept; the end of the pass deletes it.
void Discard(ReadingPass& pass) {
  // The flag belongs to the slot being left, so it is set before the step forward. A caller that
  // wants the file to survive must put its number in unreadable or left_waiting before calling
  // this, while IncomingSlot still names it.
  pass.SetKeep(pass.IncomingSlot, false);
  ++pass.IncomingSlot;
}

// The lowest slot number from the pass's place on that the mail directory
// holds; kMaxIncomingSlot when none does, and nothing when the directory
// cannot be listed (each slot is then tried). One listing serves the pass
// until it holds no slot from there on; then the directory is listed afresh
// for mail that came meanwhile above (a share's other mounts add files).
std::optional<int> NextListedSlot(const std::string& directory, ReadingPass& pass) {
  if (directory.empty()) return std::nullopt;
  // IncomingSlot counts messages from 1 while file names count from 0, so message 4 is looked up
  // as slot 3.
  const int from = pass.IncomingSlot - 1;
  const auto first_from = [&]() -> std::optional<int> {
    const auto at = std::lower_bound(pass.listed_slots->begin(), pass.listed_slots->end(), from);
    return at == pass.listed_slots->end() ? std::nullopt : std::optional<int>(*at);
  };
  // With slots 2 and 5 listed and IncomingSlot at 4, the search starts from 3 and finds 5 without
  // touching the disk. A file that arrived in slot 3 meanwhile is passed over; it never enters
  // pass.read, so the end of this pass does not delete it.
  if (pass.listed_slots) {
    if (const std::optional<int> listed = first_from()) return listed;
  }
  std::vector<int> slots;
  const posix::Status listed = posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
    if (const std::optional<int> slot = IncomingSlotOf(entry.name)) slots.push_back(*slot);
  });
  if (!listed) return std::nullopt;
  // lower_bound needs ascending order, which a directory listing does not promise.
  std::sort(slots.begin(), slots.end());
  pass.listed_slots = std::move(slots);
  return first_from().value_or(kMaxIncomingSlot);
}

// A file that exists but cannot be read now (no rights, an I/O error):
// announced and left where it is.
void Unreadable(ReadingSession& session, ReadingPass& pass, const std::string& name, const posix::Status& status) {
  Show(session.identity.desktop,
       std::string(kUnreadableMailText) + name + " (" + status.Describe() + ")" + std::string(kUnreadableMailTrailer),
       kReadErrorTitle, Icon::Exclamation);
  // The end of the pass leaves out numbers in this list, so the false keep flag that Discard sets
  // does not get the file deleted.
  pass.unreadable.push_back(pass.IncomingSlot);
  Discard(pass);
}

bool IsRefusedFormat(store::ReadMailOutcome outcome) {
  return outcome == store::ReadMailOutcome::OldFormatMarker || outcome == store::ReadMailOutcome::TooOldVersion ||
         outcome == store::ReadMailOutcome::NewerVersion;
}

// A proposed file name from another user's message: no directory parts and
// nothing that hides the file, so the dialog opens where the user expects.
std::string ProposedFileName(std::string_view attachment_name) {
  // Conversion comes before the byte test, which is harmless to non-ASCII letters because their
  // UTF-8 bytes are all 0x80 or above. The unsigned cast in the test matters for the same reason:
  // as signed chars those bytes would be negative and count as control characters.
  std::string name = text::Cp1252ToUtf8(text::Trim(attachment_name));
  for (char& c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // Separators are already underscores here, so "..\a.txt" has become ".._a.txt" and leaves as
  // "_a.txt". A name made of dots alone gives an empty proposal.
  const auto first = name.find_first_not_of('.');
  return first == std::string::npos ? std::string() : name.substr(first);
}

}  // namespace

// A number that was never flagged reads as not kept, even when it lies beyond the vector, so
// forgetting to call SetKeep means deletion at the end of the pass.
bool ReadingPass::Keeps(int number) const {
  return number >= 0 && static_cast<std::size_t>(number) < KeepFlags.size() && KeepFlags[number];
}

void ReadingPass::SetKeep(int number, bool keep) {
  if (number < 0) return;
  // The size covers both the number written and the current slot, with a little room above: number
  // 4 at IncomingSlot 4 gives 7 entries. Growing keeps earlier flags and fills new ones with
  // false.
  const auto needed = static_cast<std::size_t>(std::max(number, IncomingSlot)) + 3;
  if (KeepFlags.size() < needed) KeepFlags.resize(needed, false);
  KeepFlags[number] = keep;
}

void OldFormatStop(platform::Desktop& desktop) { Show(desktop, kOldFormatStopText, kOldFormatStopTitle, Icon::None); }

void ReportReadMailFile(platform::Desktop& desktop, const store::ReadMailResult& result) {
  switch (result.outcome) {
    case store::ReadMailOutcome::OldFormatMarker:
      Show(desktop, kOldMailMessageText, kMailFormatErrorTitle, Icon::Exclamation);
      break;
    case store::ReadMailOutcome::TooOldVersion:
      Show(desktop, kTooOldMailText, kMailFormatErrorTitle, Icon::None);
      break;
    case store::ReadMailOutcome::NewerVersion:
      desktop.Beep();
      Show(desktop, kNewerMailText, kMailFormatErrorTitle, Icon::None);
      break;
    // Other outcomes raise no box here. LoadNextIncoming announces damaged and unreadable files
    // itself, and marks an older but readable version with a label in the view.
    default:
      break;
  }
}

bool IsAddressedTo(std::string_view recipient_ids, std::string_view own_object_id) {
  // The own id is brought to its padded form first, since entries are compared whole: an id that
  // merely forms part of a longer entry does not match.
  const std::string own = store::PaddedObjectId(own_object_id);
  while (!recipient_ids.empty()) {
    const auto start = recipient_ids.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    recipient_ids.remove_prefix(start);
    // The last entry has no space after it, so find returns npos; the clamp to the remaining size
    // keeps remove_prefix within the view. From "AB  CD" the rounds take "AB", then skip two
    // spaces and take "CD".
    const auto end = std::min(recipient_ids.find(' '), recipient_ids.size());
    if (text::EqualsIgnoringAsciiCase(recipient_ids.substr(0, end), own)) return true;
    recipient_ids.remove_prefix(end);
  }
  return false;
}

std::vector<std::string> RecipientNames(const UserTable& table, std::string_view recipient_ids) {
  std::vector<std::string> names;
  // Walking the table rather than the id list means an id listed twice does not repeat a name, and
  // an id with no row in the table is silently left out.
  for (const UserRow& row : table) {
    if (IsAddressedTo(recipient_ids, row.ObjectId)) names.push_back(row.TrimmedName());
  }
  return names;
}

// On Shown, IncomingSlot still names the message shown, because KeepPrompt and ExtractAttachment
// depend on it. The caller must advance it before loading again, as NextMail and
// ContinueAfterReply do; otherwise the same file would be shown and counted a second time.
LoadResult LoadNextIncoming(ReadingSession& session, Reading& reading, const ShowMailView& show) {
  ReadingPass& pass = reading.pass;
  store::CurrentMessage& message = reading.message;
  std::string& current_mail_file = reading.CurrentMailFile;
  platform::Desktop& desktop = session.identity.desktop;
  LoadResult result;
  const std::string directory = HostPath(session, "");
  for (;;) {
    // An empty slot is passed over, since a sender may take a lower slot
    // while a pass runs and the mail above it must not wait behind it.
    if (const std::optional<int> next = NextListedSlot(directory, pass)) {
      // Listed slot 3 becomes message 4. Without a listing IncomingSlot stays put and that slot is
      // simply tried.
      pass.IncomingSlot = *next + 1;
    }
    const std::string name = SlotFileName(pass.IncomingSlot - 1);
    current_mail_file = name;
    // Message 100 is slot 99 and is still read. When no slot is left, NextListedSlot returns 100,
    // which becomes 101 here and ends the pass.
    if (pass.IncomingSlot > kMaxIncomingSlot) break;
    // The directory was resolved once for this call; each slot is one more
    // name in it.
    if (directory.empty()) break;
    const std::string path = net::HostPathIn(directory, name).string();
    struct stat info {};
    // lstat describes a link itself rather than its target, which is what lets the regular-file
    // test below turn a link away.
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) Unreadable(session, pass, name, posix::Status::Failed("lstat", errno));
      ++pass.IncomingSlot;
      continue;
    }
    ++pass.read_count;
    // Recorded before the content is looked at, so that damaged and foreign files are also among
    // those handed over for deletion. The identity taken now goes to ArchivePass with the path.
    pass.read.push_back({pass.IncomingSlot, store::StatIdentity(info), path});

    // A link, FIFO or directory planted under a slot name is as damaged as
    // an empty file, and is never followed or opened.
    if (!S_ISREG(info.st_mode) || info.st_size == 0) {
      Show(desktop, kCorruptedFileText, kCorruptedFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }
    const store::ReadMailResult read = store::ReadMailFile(message, path, session.identity.OwnObjectId);
    if (read.outcome == store::ReadMailOutcome::Corrupt || read.outcome == store::ReadMailOutcome::NotRegularFile) {
      Show(desktop, kCorruptedFileText, kCorruptedFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }
    if (read.outcome == store::ReadMailOutcome::IoError && read.status.error == ENOENT) {  // gone meanwhile
      // The file vanished between lstat and the read, so the entry and count added earlier in this
      // same round are taken back; archiving must not be handed a file that was never read.
      pass.read.pop_back();
      --pass.read_count;
      ++pass.IncomingSlot;
      continue;
    }
    if (read.outcome == store::ReadMailOutcome::IoError) {
      Unreadable(session, pass, name, read.status);
      continue;
    }
    ReportReadMailFile(desktop, read);
    // Without leave_unkept_waiting a refused format is announced and then goes on to the address
    // check like other mail. With it, the left_waiting entry is what saves the file from the
    // deletion that Discard would otherwise lead to.
    if (pass.leave_unkept_waiting && IsRefusedFormat(read.outcome)) {
      pass.left_waiting.push_back({pass.IncomingSlot, name, std::string(kRefusedFormatReason)});
      Discard(pass);
      continue;
    }
    if (!IsAddressedTo(message.RecipientIds, session.identity.OwnObjectId)) {
      Show(desktop, kForeignFileText, kForeignFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }

    // CurrentMailFile gives up the slot name for a marker on the next line, so the name is saved
    // here for KeepPrompt to report if the message has to stay waiting.
    pass.shown_file = name;
    current_mail_file = kNewMailMarker;
    ShownMessage& shown = result.shown;
    shown.file_name = name;
    shown.sender = std::string(text::Trim(message.header.SenderName()));
    shown.comment = std::string(text::Trim(message.header.Comment()));
    shown.date = store::DateStampText(message.header.DateStamp());
    shown.recipient_names = RecipientNames(session.user_table, message.RecipientIds);
    if (read.outcome == store::ReadMailOutcome::ReadOlderVersion) {
      shown.message_label = store::OlderVersionLabel(read.file_version);
    }
    const double length = message.header.AttachmentLength();
    shown.has_attachment = length > 0;  // false for NaN too
    if (shown.has_attachment) {
      shown.attachment_name = std::string(text::Trim(message.header.AttachmentName()));
      // When the length yields no usable count it is shown as 0 while has_attachment stays true.
      // This is for display; CopyAttachment finds the real extent from the file itself.
      shown.attachment_length = store::CountFromDouble(length, std::numeric_limits<std::uint32_t>::max()).value_or(0);
    }
    shown.acknowledgment_requested = message.header.AckBitSet();
    // The view is optional: calling an empty std::function would throw.
    if (show) show(message, shown);

    if (shown.acknowledgment_requested) SendReadAcknowledgment(session, message, current_mail_file);
    if (shown.has_attachment) {
      platform::BeepAndAsk(
          desktop, {std::string(kAttachmentNoticeText), std::string(kAttachmentNoticeTitle) + shown.attachment_name,
                    Buttons::Ok, Icon::Information});
    }
    result.outcome = LoadOutcome::Shown;
    return result;
  }
  // Also reached when the mail directory did not resolve; whatever the pass had read until then is
  // still archived.
  result.archive = ArchiveKeptMessages(session, reading);
  result.outcome = result.archive.outcome == ArchiveOutcome::Stop ? LoadOutcome::Stop : LoadOutcome::PassEnded;
  return result;
}

LoadResult StartReadingPass(ReadingSession& session, Reading& reading, const ShowMailView& show) {
  ReadingPass& pass = reading.pass;
  // The caller's option outlives the reset; all else must start empty, since a stale listing could
  // hide new mail and stale entries in read would be handed over for deletion. Dropping an
  // unfinished pass loses its keep flags but none of its files.
  const bool leave_unkept_waiting = pass.leave_unkept_waiting;
  pass = ReadingPass{};
  pass.leave_unkept_waiting = leave_unkept_waiting;
  return LoadNextIncoming(session, reading, show);
}

bool KeepPrompt(ReadingSession& session, Reading& reading, KeepPromptKind kind) {
  ReadingPass& pass = reading.pass;
  const store::CurrentMessage& message = reading.message;
  platform::Desktop& desktop = session.identity.desktop;
  store::MailboxHeader header;
  // If the header cannot be read the mailbox counts as empty here, so the question is still asked
  // and the archiving step has the last word.
  const std::int32_t entries = session.mailbox.ReadHeader(header) ? header.EntryCount() : 0;
  // The messages of this pass that might be kept, this one included.
  if (static_cast<std::int64_t>(entries) + pass.read_count > store::MailboxCapacity) {
    desktop.Beep();
    pass.SetKeep(pass.IncomingSlot, false);
    Show(desktop, kMailboxFullText, kMailboxFullTitle, Icon::Question);
    if (pass.leave_unkept_waiting) {
      pass.left_waiting.push_back({pass.IncomingSlot, pass.shown_file, std::string(kArchiveFullReason)});
    }
    return false;
  }
  const std::string question = kind == KeepPromptKind::Next ? std::string(kKeepNextTextStart) +
                                                                  std::string(text::Trim(message.header.Comment())) +
                                                                  std::string(kKeepNextTextEnd)
                                                            : std::string(kKeepReplyText);
  // Any answer but Yes leads to deletion at the end of the pass, under leave_unkept_waiting too,
  // as a declined message is not put in left_waiting.
  const bool keep = desktop.MessageBox({question, std::string(kKeepTitle), Buttons::YesNo, Icon::Question}) ==
                    platform::Answer::Yes;
  pass.SetKeep(pass.IncomingSlot, keep);
  return keep;
}

LoadResult NextMail(ReadingSession& session, Reading& reading, const ShowMailView& show) {
  // The prompt must come before the step forward, because it stores its answer under the current
  // IncomingSlot. Its return value can be ignored for that reason.
  KeepPrompt(session, reading, KeepPromptKind::Next);
  ++reading.pass.IncomingSlot;
  return LoadNextIncoming(session, reading, show);
}

void BeginReply(ReadingSession& session, Reading& reading, std::string_view comment_field) {
  // Asked before the message in memory is turned into the reply. Overwriting it costs the archive
  // nothing, as kept messages are taken from their files. IncomingSlot does not move until
  // ContinueAfterReply.
  KeepPrompt(session, reading, KeepPromptKind::Reply);
  reading.message.text.clear();
  reading.CurrentMailFile = kReplyMarker;
  reading.message.header.SetComment(comment_field);
}

LoadResult ContinueAfterReply(ReadingSession& session, Reading& reading, const ShowMailView& show) {
  // No prompt here, since BeginReply has already stored the answer for this slot.
  ++reading.pass.IncomingSlot;
  return LoadNextIncoming(session, reading, show);
}

ArchiveResult ArchiveKeptMessages(ReadingSession& session, Reading& reading) {
  ReadingPass& pass = reading.pass;
  store::CurrentMessage& message = reading.message;
  platform::Desktop& desktop = session.identity.desktop;
  ArchiveResult result;
  const platform::BusyCursor busy(desktop);
  store::ResetCurrentMessage(message);

  store::MailboxHeader header;
  // Tested before any file is gathered, so an old mailbox stops the program with the incoming
  // files untouched. An unreadable header does not stop here but is left to ArchivePass.
  if (session.mailbox.ReadHeader(header) && header.MailboxVersion() < store::OldestReadableVersion) {
    OldFormatStop(desktop);
    result.outcome = ArchiveOutcome::Stop;
    return result;
  }

  // The files found, less those that stay waiting unread or unkept.
  const auto stays = [&](int number) {
    return Contains(pass.unreadable, number) ||
           std::any_of(pass.left_waiting.begin(), pass.left_waiting.end(),
                       [number](const NotArchived& item) { return item.number == number; });
  };
  // The two vectors grow together, so index i means the same message in both and in
  // archived.files. If messages 1, 3 and 4 were read and 3 is unreadable, numbers is {1, 4} and
  // files[1] is message 4, MAIL03.IN. Declined files are passed along as well, with keep false, so
  // that they get deleted.
  std::vector<store::PassFile> files;
  std::vector<int> numbers;
  for (const ReadSlot& slot : pass.read) {
    if (slot.number > kMaxIncomingSlot || stays(slot.number)) continue;
    files.push_back({slot.path, pass.Keeps(slot.number), slot.seen});
    numbers.push_back(slot.number);
  }

  // The format tests of the archiving step are made on every kept file
  // before anything is written: a stop changes no file.
  const store::PassResult archived = session.mailbox.ArchivePass(files);
  if (archived.result.outcome == store::MailboxOutcome::OldFormat) {
    OldFormatStop(desktop);
    result.outcome = ArchiveOutcome::Stop;
    return result;
  }
  result.archived = archived.archived;
  result.deleted = archived.deleted;
  result.not_archived = pass.left_waiting;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A declined file is not reported even if it could not be deleted; only a message the user
    // wanted kept belongs in this list.
    if (files[i].keep && !archived.files[i].archived) {
      result.not_archived.push_back({numbers[i], SlotFileName(numbers[i] - 1), Describe(archived.files[i].result)});
    }
  }
  // Messages set aside during the pass come first and failures from archiving after them, so
  // sorting restores slot order for the box.
  std::sort(result.not_archived.begin(), result.not_archived.end(),
            [](const NotArchived& a, const NotArchived& b) { return a.number < b.number; });
  if (!archived.result) result.problem = Describe(archived.result);

  if (!result.not_archived.empty() || !result.problem.empty()) {
    std::string text;
    if (!result.not_archived.empty()) {
      text = kNotArchivedText;
      for (const NotArchived& item : result.not_archived) text += "\r\n" + item.file_name + ": " + item.reason;
    }
    // The blank line separates the problem from the list above it; a problem on its own starts the
    // text.
    if (!result.problem.empty()) text += (text.empty() ? "" : "\r\n\r\n") + result.problem;
    platform::BeepAndAsk(desktop, {text, std::string(kNotArchivedTitle), Buttons::Ok, Icon::Exclamation});
  }
  return result;
}

ExtractResult CopyAttachment(const std::string& incoming_host_path, const std::string& target_host_path) {
  ExtractResult result;
  // Set at the start so that each early return below reports a failure. The default is Cancelled,
  // for which ExtractAttachment shows no box.
  result.outcome = ExtractOutcome::Failed;
  const posix::Opened incoming = posix::OpenRegular(incoming_host_path, O_RDONLY);
  if (!incoming.status) return result;
  const struct stat& info = incoming.info;
  store::HeaderRecord header;
  if (posix::PReadFull(incoming.fd.get(), header.bytes.data(), header.bytes.size(), 0) !=
      static_cast<ssize_t>(header.bytes.size())) {
    return result;
  }
  // The attachment is located against the size of the file actually opened, not a length
  // remembered from when the message was loaded. An empty attachment counts as a failure.
  const store::AttachmentArea area = store::LocateAttachment(header, static_cast<std::uint64_t>(info.st_size));
  if (area.status != store::DecodeStatus::Ok || area.length == 0) return result;

  // The copy goes to a fresh file that replaces the target only when whole:
  // a failed extraction never leaves a torn file or loses the earlier one.
  posix::Replacement target = posix::Replacement::Create(target_host_path);
  if (!target.status()) return result;
  std::array<std::uint8_t, kExtractChunk> chunk{};
  std::uint64_t written = 0;
  while (written < area.length) {
    // The last chunk is cut to what remains: 1500 bytes go as 640, 640 and 220. A short read, as
    // from a file truncated meanwhile, ends the copy before Commit.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kExtractChunk, area.length - written));
    const auto from = static_cast<off_t>(area.offset + written);
    if (posix::PReadFull(incoming.fd.get(), chunk.data(), n, from) != static_cast<ssize_t>(n)) return result;
    if (posix::PWriteAll(target.fd(), chunk.data(), n, static_cast<off_t>(written)) != 0) return result;
    written += n;
  }
  if (!target.Commit().renamed) return result;
  result.outcome = ExtractOutcome::Extracted;
  result.target = target_host_path;
  result.bytes = written;
  return result;
}

ExtractResult ExtractAttachment(ReadingSession& session, const Reading& reading) {
  const ReadingPass& pass = reading.pass;
  const store::CurrentMessage& message = reading.message;
  platform::Desktop& desktop = session.identity.desktop;
  platform::FileDialogSpec spec;
  spec.title = kSaveAttachmentTitle;
  spec.file_name = ProposedFileName(message.header.AttachmentName());
  spec.filters = {{std::string(kAllFilesDescription), std::string(kAllFilesPattern)}};
  spec.help_context = kSaveAttachmentHelpContext;
  const std::optional<std::string> chosen = desktop.SaveFileDialog(spec);
  ExtractResult result;
  if (!chosen) return result;
  const auto cut = chosen->find_last_of("/\\");
  const std::string title = cut == std::string::npos ? *chosen : chosen->substr(cut + 1);
  // A choice that ends in a separator names no file and is treated like a cancelled dialog. Both
  // kinds of slash are accepted, so "F:\DOCS\A.TXT" gives "A.TXT".
  if (title.empty()) return result;

  const net::ResolvedPath target = session.identity.client.ResolvePath(*chosen);
  // The attachment is read again from the incoming file, which this pass leaves in place until its
  // end, so it can be extracted more than once while its message is current.
  const std::string incoming = HostPath(session, SlotFileName(pass.IncomingSlot - 1));
  if (target.ok && !incoming.empty()) {
    const platform::BusyCursor busy(desktop);
    result = CopyAttachment(incoming, target.host_path);
  } else {
    result.outcome = ExtractOutcome::Failed;
  }
  if (result.outcome == ExtractOutcome::Failed) {
    desktop.MessageBox(
        {std::string(kExtractFailedText), std::string(kExtractFailedTitle), Buttons::YesNo, Icon::Question});
  }
  return result;
}

}  // namespace mail
