#pragma once
// The archives dialog's side of the mailbox: its list lines, padded to the
// dialog's columns, reading an entry for the mail view or the printer, and
// deleting one after the question. The dialog itself is the window's; the
// boxes go through platform::Desktop.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "store/mail_file.h"
#include "store/mailbox.h"

namespace mail {

inline constexpr std::string_view kWrongMailboxOwnerText = "Wrong MailBox Header ID";
inline constexpr std::string_view kWrongMailboxOwnerTitle = "MailBox Security Manager.";
inline constexpr std::string_view kDeleteArchivedText = "Delete Archived Mail Message ";
inline constexpr std::string_view kDeleteArchivedTitle = "Warning";
// A mailbox the program cannot list, read or rewrite: the cause follows.
inline constexpr std::string_view kArchiveFailedTitle = "Archive Error !";
inline constexpr std::string_view kArchiveUnlistedText = "The Mail Box Could Not Be Listed: ";
inline constexpr std::string_view kArchiveUnreadText = "The Archived Mail Message Could Not Be Read: ";
inline constexpr std::string_view kArchiveNotDeletedText = "The Archived Mail Message Could Not Be Deleted: ";
inline constexpr std::string_view kArchiveNotDurableText =
    "The Archived Mail Message Was Deleted, But A Crash May Bring It Back: ";

// The columns of a list line, in twips of the dialog's font.
inline constexpr int kSenderColumnTwips = 1500;
inline constexpr int kSubjectColumnTwips = 3750;

// The width of a text (code page 1252) in twips, as the dialog draws it.
using DisplayWidth = std::function<int(std::string_view)>;

// Blanks appended one at a time while the text is narrower than `twips`.
std::string PadToWidth(std::string text, int twips, const DisplayWidth& width);

// Sender, TAB, subject, TAB, date: the two first padded to their columns.
std::string ArchiveLine(const store::EntryLine& entry, const DisplayWidth& width);

enum class ArchiveListOutcome {
  Listed,      // lines holds every entry, in chain order
  WrongOwner,  // the box was shown; the list stays empty
  Damaged,     // the box was shown; lines holds the entries before the damage
  Stop,        // OldFormatStop ran: the program ends now
};

struct ArchiveList {
  ArchiveListOutcome outcome = ArchiveListOutcome::Listed;
  std::vector<std::string> lines;
};

// ListEntries with its boxes. Line p (1-based) is the mailbox's list
// position p, as View, Print and Delete address it.
ArchiveList ListArchive(platform::Desktop& desktop, store::Mailbox& mailbox, const DisplayWidth& width);

// ReadEntry for list position p into the current message (Comment plain);
// false after its box when the entry cannot be read.
bool ReadArchived(platform::Desktop& desktop, store::Mailbox& mailbox, std::int64_t position,
                  store::CurrentMessage& message);

enum class ArchiveDeleteOutcome {
  Deleted,
  Declined,  // the answer was No
  Failed,    // the box was shown; the mailbox is as it was
};

// DeleteEntry for list position p after the question (No is the default).
ArchiveDeleteOutcome DeleteArchived(platform::Desktop& desktop, store::Mailbox& mailbox, std::int64_t position);

}  // namespace mail
