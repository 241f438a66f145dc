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
#include "net/netware_client.h"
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
  std::string reason = result.detail;
  if (!result.status.ok()) {
    if (!reason.empty()) reason += ": ";
    reason += result.status.Describe();
  }
  return reason;
}
namespace {

using platform::Buttons;
using platform::Icon;

std::string HostPath(ReadingSession& session, std::string_view name) {
  const net::ResolvedPath resolved = session.client.ResolvePath(session.mail_dir + std::string(name));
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
  pass.SetKeep(pass.IncomingSlot, false);
  ++pass.IncomingSlot;
}

// A proposed file name from another user's message: no directory parts and
// nothing that hides the file, so the dialog opens where the user expects.
std::string ProposedFileName(std::string_view attachment_name) {
  std::string name = text::Cp1252ToUtf8(text::Trim(attachment_name));
  for (char& c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  const auto first = name.find_first_not_of('.');
  return first == std::string::npos ? std::string() : name.substr(first);
}

// The format tests of the archiving step, made on every kept file before
// anything is appended, so that a stop changes no file.
bool NeedsOldFormatStop(const std::string& path) {
  const posix::Opened file = posix::OpenRegular(path, O_RDONLY);
  store::HeaderRecord header;
  if (!file.status || posix::PReadFull(file.fd.get(), header.bytes.data(), header.bytes.size(), 0) !=
                          static_cast<ssize_t>(header.bytes.size())) {
    return false;  // reported when it is appended
  }
  const std::int16_t version = header.FormatVersion();
  const bool has_body = header.BodyRecordCount() > 0;
  return header.OldFormatMarker() != 0 || version > store::ProgramVersion ||
         (version < store::OldestReadableVersion && has_body);
}

}  // namespace

bool ReadingPass::Keeps(int number) const {
  return number >= 0 && static_cast<std::size_t>(number) < KeepFlags.size() && KeepFlags[number];
}

void ReadingPass::SetKeep(int number, bool keep) {
  if (number < 0) return;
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
    default:
      break;
  }
}

bool IsAddressedTo(std::string_view recipient_ids, std::string_view own_object_id) {
  const std::string own = store::PaddedObjectId(own_object_id);
  while (!recipient_ids.empty()) {
    const auto start = recipient_ids.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    recipient_ids.remove_prefix(start);
    const auto end = std::min(recipient_ids.find(' '), recipient_ids.size());
    if (text::EqualsIgnoringAsciiCase(recipient_ids.substr(0, end), own)) return true;
    recipient_ids.remove_prefix(end);
  }
  return false;
}

std::vector<std::string> RecipientNames(const UserTable& table, std::string_view recipient_ids) {
  std::vector<std::string> names;
  for (const UserRow& row : table) {
    if (IsAddressedTo(recipient_ids, row.ObjectId)) names.push_back(row.TrimmedName());
  }
  return names;
}

LoadResult LoadNextIncoming(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message,
                            std::string& current_mail_file, const ShowMailView& show) {
  platform::Desktop& desktop = session.desktop;
  LoadResult result;
  for (;;) {
    const std::string name = SlotFileName(pass.IncomingSlot - 1);
    current_mail_file = name;
    if (pass.IncomingSlot > kMaxIncomingSlot) break;
    const std::string path = HostPath(session, name);
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) break;

    // A link, FIFO or directory planted under a slot name is as damaged as
    // an empty file, and is never followed or opened.
    if (!S_ISREG(info.st_mode) || info.st_size == 0) {
      Show(desktop, kCorruptedFileText, kCorruptedFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }
    const store::ReadMailResult read = store::ReadMailFile(message, path, session.own_object_id);
    if (read.outcome == store::ReadMailOutcome::Corrupt || read.outcome == store::ReadMailOutcome::NotRegularFile) {
      Show(desktop, kCorruptedFileText, kCorruptedFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }
    if (read.outcome == store::ReadMailOutcome::IoError && read.status.error == ENOENT) break;  // gone meanwhile
    if (read.outcome == store::ReadMailOutcome::IoError) {
      Show(desktop,
           std::string(kUnreadableMailText) + name + " (" + read.status.Describe() + ")" +
               std::string(kUnreadableMailTrailer),
           kReadErrorTitle, Icon::Exclamation);
      pass.unreadable.push_back(pass.IncomingSlot);
      Discard(pass);
      continue;
    }
    ReportReadMailFile(desktop, read);
    if (!IsAddressedTo(message.RecipientIds, session.own_object_id)) {
      Show(desktop, kForeignFileText, kForeignFileTitle, Icon::Stop);
      Discard(pass);
      continue;
    }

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
      shown.attachment_length = store::CountFromDouble(length, std::numeric_limits<std::uint32_t>::max()).value_or(0);
    }
    shown.acknowledgment_requested = message.header.AckBitSet();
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
  result.archive = ArchiveKeptMessages(session, pass, message);
  result.outcome = result.archive.outcome == ArchiveOutcome::Stop ? LoadOutcome::Stop : LoadOutcome::PassEnded;
  return result;
}

LoadResult StartReadingPass(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message,
                            std::string& current_mail_file, const ShowMailView& show) {
  pass = ReadingPass{};
  return LoadNextIncoming(session, pass, message, current_mail_file, show);
}

bool KeepPrompt(ReadingSession& session, ReadingPass& pass, const store::CurrentMessage& message, KeepPromptKind kind) {
  platform::Desktop& desktop = session.desktop;
  store::MailboxHeader header;
  const std::int32_t entries = session.mailbox.ReadHeader(header) ? header.EntryCount() : 0;
  if (static_cast<std::int64_t>(entries) + pass.IncomingSlot > store::MailboxCapacity) {
    desktop.Beep();
    pass.SetKeep(pass.IncomingSlot, false);
    Show(desktop, kMailboxFullText, kMailboxFullTitle, Icon::Question);
    return false;
  }
  const std::string question = kind == KeepPromptKind::Next ? std::string(kKeepNextTextStart) +
                                                                  std::string(text::Trim(message.header.Comment())) +
                                                                  std::string(kKeepNextTextEnd)
                                                            : std::string(kKeepReplyText);
  const bool keep = desktop.MessageBox({question, std::string(kKeepTitle), Buttons::YesNo, Icon::Question}) ==
                    platform::Answer::Yes;
  pass.SetKeep(pass.IncomingSlot, keep);
  return keep;
}

LoadResult NextMail(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message,
                    std::string& current_mail_file, const ShowMailView& show) {
  KeepPrompt(session, pass, message, KeepPromptKind::Next);
  ++pass.IncomingSlot;
  return LoadNextIncoming(session, pass, message, current_mail_file, show);
}

void BeginReply(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message,
                std::string& current_mail_file, std::string_view comment_field) {
  KeepPrompt(session, pass, message, KeepPromptKind::Reply);
  message.text.clear();
  current_mail_file = kReplyMarker;
  message.header.SetComment(comment_field);
}

LoadResult ContinueAfterReply(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message,
                              std::string& current_mail_file, const ShowMailView& show) {
  ++pass.IncomingSlot;
  return LoadNextIncoming(session, pass, message, current_mail_file, show);
}

ArchiveResult ArchiveKeptMessages(ReadingSession& session, ReadingPass& pass, store::CurrentMessage& message) {
  platform::Desktop& desktop = session.desktop;
  ArchiveResult result;
  const platform::BusyCursor busy(desktop);
  store::ResetCurrentMessage(message);

  store::MailboxHeader header;
  const store::MailboxResult header_read = session.mailbox.ReadHeader(header);
  if (header_read && header.MailboxVersion() < store::OldestReadableVersion) {
    OldFormatStop(desktop);
    result.outcome = ArchiveOutcome::Stop;
    return result;
  }

  const int last = std::min(pass.IncomingSlot - 1, kMaxIncomingSlot);
  std::vector<int> kept;
  for (int number = 1; number <= last; ++number) {
    if (pass.Keeps(number) && !Contains(pass.unreadable, number)) kept.push_back(number);
  }
  // Each slot's file is resolved once for the check, the append and the delete.
  std::vector<std::optional<std::string>> paths(static_cast<std::size_t>(std::max(last, 0)) + 1);
  const auto slot_path = [&](int number) -> const std::string& {
    std::optional<std::string>& path = paths[static_cast<std::size_t>(number)];
    if (!path) path = HostPath(session, SlotFileName(number - 1));
    return *path;
  };
  for (const int number : kept) {
    const std::string& path = slot_path(number);
    if (!path.empty() && NeedsOldFormatStop(path)) {
      OldFormatStop(desktop);
      result.outcome = ArchiveOutcome::Stop;
      return result;
    }
  }

  std::vector<int> stays;
  for (const int number : kept) {
    const std::string name = SlotFileName(number - 1);
    const std::string& path = slot_path(number);
    store::MailboxResult appended = header_read;
    if (appended) {
      appended = path.empty() ? store::MailboxResult{store::MailboxOutcome::IoError, "cannot reach " + name, {}}
                              : session.mailbox.AppendEntry(path);
    }
    if (appended) {
      ++result.archived;
      continue;
    }
    if (appended.outcome == store::MailboxOutcome::OldFormat) {
      // Changed since the check above: stop with the files left in place.
      OldFormatStop(desktop);
      result.outcome = ArchiveOutcome::Stop;
      return result;
    }
    result.not_archived.push_back({number, name, Describe(appended)});
    stays.push_back(number);
  }

  for (int number = last; number >= 1; --number) {
    if (Contains(stays, number) || Contains(pass.unreadable, number)) continue;
    const std::string& path = slot_path(number);
    if (!path.empty() && ::unlink(path.c_str()) == 0) ++result.deleted;
  }

  if (!result.not_archived.empty()) {
    std::string text(kNotArchivedText);
    for (const NotArchived& item : result.not_archived) text += "\r\n" + item.file_name + ": " + item.reason;
    platform::BeepAndAsk(desktop, {text, std::string(kNotArchivedTitle), Buttons::Ok, Icon::Exclamation});
  }
  return result;
}

ExtractResult CopyAttachment(const std::string& incoming_host_path, const std::string& target_host_path) {
  ExtractResult result;
  result.outcome = ExtractOutcome::Failed;
  const posix::Opened incoming = posix::OpenRegular(incoming_host_path, O_RDONLY);
  if (!incoming.status) return result;
  struct stat info {};
  if (::fstat(incoming.fd.get(), &info) != 0) return result;
  store::HeaderRecord header;
  if (posix::PReadFull(incoming.fd.get(), header.bytes.data(), header.bytes.size(), 0) !=
      static_cast<ssize_t>(header.bytes.size())) {
    return result;
  }
  const store::AttachmentArea area = store::LocateAttachment(header, static_cast<std::uint64_t>(info.st_size));
  if (area.status != store::DecodeStatus::Ok || area.length == 0) return result;

  // The copy goes to a fresh file that replaces the target only when whole:
  // a failed extraction never leaves a torn file or loses the earlier one.
  posix::Replacement target = posix::Replacement::Create(target_host_path);
  if (!target.status()) return result;
  std::array<std::uint8_t, kExtractChunk> chunk{};
  std::uint64_t written = 0;
  while (written < area.length) {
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

ExtractResult ExtractAttachment(ReadingSession& session, const ReadingPass& pass,
                                const store::CurrentMessage& message) {
  platform::Desktop& desktop = session.desktop;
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
  if (title.empty()) return result;

  const net::ResolvedPath target = session.client.ResolvePath(*chosen);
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
