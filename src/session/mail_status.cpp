/*
 * Counts the waiting mail and derives the window's texts and switches from that count and the
 * archive's. CheckIncomingMail does both in one call; CountIncomingMail and MailStatusFor are its
 * halves, so that the directory scan can run apart from the session.
 */
#include "session/mail_status.h"

#include "mail/incoming.h"

namespace session {
namespace {

constexpr std::string_view kWaitingText = " Mail Messages Waiting.";
constexpr std::string_view kArchivedText = " Archived Mail Messages.";

// A number as the status label shows it: a blank where a minus sign would go.
std::string Signed(int number) { return number < 0 ? std::to_string(number) : " " + std::to_string(number); }

}  // namespace

std::optional<int> CountIncomingMail(net::NetWareClient& client, const std::string& mail_dir) {
  const net::ResolvedPath dir = client.ResolvePath(mail_dir);
  // No value, rather than 0, lets a caller tell an unreachable directory from an empty one.
  if (!dir.ok) return std::nullopt;
  const mail::IncomingScan scan = mail::ScanIncoming(dir.host_path);
  if (!scan.status) return std::nullopt;
  return scan.waiting;
}

std::string MailerInfoText(int waiting_count, int entry_count) {
  // The second line has its own blank besides the one Signed adds, so 12 stands after two blanks.
  return Signed(waiting_count) + std::string(kWaitingText) + "\r\n " + Signed(entry_count) + std::string(kArchivedText);
}

MailStatus CheckIncomingMail(Session& session, bool minimised) {
  // An unreadable directory counts no mail.
  return MailStatusFor(session, CountIncomingMail(session.identity.client, session.identity.MailDir).value_or(0),
                       minimised);
}

MailStatus MailStatusFor(const Session& session, int waiting_count, bool minimised) {
  MailStatus status;
  status.WaitingCount = waiting_count;
  status.EntryCount = session.MailboxHeader.EntryCount();
  status.MailerInfo = MailerInfoText(status.WaitingCount, status.EntryCount);
  status.ReadMailEnabled = status.WaitingCount > 0;
  // Builds on ReadMailEnabled, which must therefore be set first.
  status.PlaySound = status.ReadMailEnabled && session.options.PlayWavMenu && minimised;
  status.ReadArchivesEnabled = status.EntryCount > 0;
  return status;
}

}  // namespace session
