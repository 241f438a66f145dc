#include "session/mail_status.h"

#include <filesystem>
#include <system_error>

#include "net/names.h"

namespace session {
namespace {

constexpr std::string_view kIncomingPattern = "Mail??.In";
constexpr std::string_view kWaitingText = " Mail Messages Waiting.";
constexpr std::string_view kArchivedText = " Archived Mail Messages.";

// A number as the status label shows it: a blank where a minus sign would go.
std::string Signed(int number) { return number < 0 ? std::to_string(number) : " " + std::to_string(number); }

// Names in MailDir matching the pattern, without regard to case; directories
// are not files and are not counted.
int CountIncoming(net::NetWareClient& client, const std::string& mail_dir) {
  const net::ResolvedPath dir = client.ResolvePath(mail_dir);
  if (!dir.ok) return 0;
  std::error_code error;
  std::filesystem::directory_iterator it(dir.host_path, error);
  int count = 0;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) continue;
    if (net::MatchesPattern(kIncomingPattern, it->path().filename().string())) ++count;
  }
  return count;
}

}  // namespace

std::string MailerInfoText(int waiting_count, int entry_count) {
  return Signed(waiting_count) + std::string(kWaitingText) + "\r\n " + Signed(entry_count) + std::string(kArchivedText);
}

MailStatus CheckIncomingMail(Session& session, bool minimised) {
  MailStatus status;
  status.WaitingCount = CountIncoming(session.client, session.MailDir);
  status.EntryCount = session.MailboxHeader.EntryCount();
  status.MailerInfo = MailerInfoText(status.WaitingCount, status.EntryCount);
  status.ReadMailEnabled = status.WaitingCount > 0;
  status.PlaySound = status.ReadMailEnabled && session.options.PlayWavMenu && minimised;
  status.ReadArchivesEnabled = status.EntryCount > 0;
  return status;
}

}  // namespace session
