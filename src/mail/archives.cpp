/*
 * Turns mailbox results into what the archives dialog needs: padded list lines, message boxes and
 * outcome codes. Listing, reading and deleting each ask the store::Mailbox, show a box for a
 * failure it reports, and return a value that tells the caller how to go on. They keep no state of
 * their own between calls; what ties them together is the 1-based list position, which reading
 * turns into a table index and deleting hands on unchanged.
 */
#include "mail/archives.h"

#include <utility>

#include "mail/reading.h"

namespace mail {
namespace {

using platform::Buttons;
using platform::Icon;

// The reason is appended directly, so the text passed in has to end with its own colon and blank.
void ShowFailure(platform::Desktop& desktop, std::string_view text, const store::MailboxResult& result) {
  platform::MessageBoxSpec box;
  box.text = std::string(text) + MailboxFailureReason(result);
  box.title = std::string(kArchiveFailedTitle);
  box.icon = Icon::Stop;
  platform::BeepAndAsk(desktop, box);
}

}  // namespace

// Measures the whole text again after each blank. With blanks 60 twips wide, a text of 1380 padded
// to 1500 gets two; one already wide enough comes back uncut.
std::string PadToWidth(std::string text, int twips, const DisplayWidth& width) {
  // A blank is never narrower than one twip, so this ends; the bound keeps a
  // width function that measures blanks as nothing from running forever.
  for (int added = 0; width(text) < twips && added < twips; ++added) {
    text += ' ';
  }
  return text;
}

std::string ArchiveLine(const store::EntryLine& entry, const DisplayWidth& width) {
  return PadToWidth(entry.sender, kSenderColumnTwips, width) + '\t' +
         PadToWidth(entry.subject, kSubjectColumnTwips, width) + '\t' + entry.date;
}

ArchiveList ListArchive(platform::Desktop& desktop, store::Mailbox& mailbox, const DisplayWidth& width) {
  ArchiveList list;
  store::ListResult listed = mailbox.ListEntries();
  switch (listed.result.outcome) {
    case store::MailboxOutcome::Ok:
      break;
    case store::MailboxOutcome::OldFormat:
      OldFormatStop(desktop);
      list.outcome = ArchiveListOutcome::Stop;
      return list;
    case store::MailboxOutcome::WrongOwner:
      platform::BeepAndAsk(desktop, {std::string(kWrongMailboxOwnerText), std::string(kWrongMailboxOwnerTitle),
                                     Buttons::Ok, Icon::Stop});
      list.outcome = ArchiveListOutcome::WrongOwner;
      return list;
    default:
      ShowFailure(desktop, kArchiveUnlistedText, listed.result);
      list.outcome = ArchiveListOutcome::Damaged;
      // No return here, unlike the two cases above: entries listed before the failure still become
      // lines.
      break;
  }
  list.lines.reserve(listed.entries.size());
  for (const store::EntryLine& entry : listed.entries) {
    list.lines.push_back(ArchiveLine(entry, width));
  }
  return list;
}

bool ReadArchived(platform::Desktop& desktop, store::Mailbox& mailbox, std::int64_t position,
                  store::CurrentMessage& message) {
  const std::vector<std::int64_t>& table = mailbox.EntryTable();
  // Checked before the subtraction below: with three entries, positions 1 to 3 become indexes 0 to
  // 2, while 0 and 4 give false without a box.
  if (position < 1 || position > static_cast<std::int64_t>(table.size())) {
    return false;
  }
  const store::MailboxResult read = mailbox.ReadEntry(table[static_cast<std::size_t>(position - 1)], message);
  if (!read) {
    ShowFailure(desktop, kArchiveUnreadText, read);
    return false;
  }
  return true;
}

ArchiveDeleteOutcome DeleteArchived(platform::Desktop& desktop, store::Mailbox& mailbox, std::int64_t position) {
  platform::MessageBoxSpec question;
  question.text = std::string(kDeleteArchivedText);
  question.title = std::string(kDeleteArchivedTitle);
  question.buttons = Buttons::YesNo;
  question.icon = Icon::Exclamation;
  question.default_button = 2;
  if (desktop.MessageBox(question) != platform::Answer::Yes) {
    return ArchiveDeleteOutcome::Declined;
  }
  platform::BusyCursor busy(desktop);
  const store::MailboxResult deleted = mailbox.DeleteEntry(position);
  // Tested ahead of the general failure: the entry is gone from the mailbox, so the caller must
  // get Deleted, with only a warning shown.
  if (deleted.outcome == store::MailboxOutcome::NotDurable) {
    platform::BeepAndAsk(desktop, {std::string(kArchiveNotDurableText) + deleted.status.Describe(),
                                   std::string(kArchiveFailedTitle), Buttons::Ok, Icon::Exclamation});
    return ArchiveDeleteOutcome::Deleted;
  }
  if (!deleted) {
    ShowFailure(desktop, kArchiveNotDeletedText, deleted);
    return ArchiveDeleteOutcome::Failed;
  }
  return ArchiveDeleteOutcome::Deleted;
}

}  // namespace mail
