#pragma once
// CheckIncomingMail's result for the window: the count of waiting incoming
// files, the two-line status text of MailerInfo and which read menus are
// enabled. The window shows it; nothing here touches a control.

#include <optional>
#include <string>

#include "session/session.h"

namespace session {

struct MailStatus {
  int WaitingCount = 0;              // files matching "Mail??.In" in MailDir
  int EntryCount = 0;                // archived messages (the in-memory mailbox header)
  std::string MailerInfo;            // " 3 Mail Messages Waiting.\r\n  12 Archived Mail Messages."
  bool ReadMailEnabled = false;      // ReadMailMenu
  bool ReadArchivesEnabled = false;  // ReadArchivesMenu
  bool PlaySound = false;            // mail waiting, PlayWavMenu checked and the window minimised
};

// The status text for the two counts, each number after a blank (or its
// minus sign).
std::string MailerInfoText(int waiting_count, int entry_count);

// Counts the incoming files now (an unreadable directory counts 0).
MailStatus CheckIncomingMail(Session& session, bool minimised);

// The count alone, on any thread with a client of its own: none when the
// directory cannot be read (the share is gone, the drive is not mapped).
std::optional<int> CountIncomingMail(net::NetWareClient& client, const std::string& mail_dir);

// The window's status for a count made elsewhere.
MailStatus MailStatusFor(const Session& session, int waiting_count, bool minimised);

}  // namespace session
