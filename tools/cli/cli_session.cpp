#include "cli_session.h"

#include "settings/settings.h"

namespace kestrel_cli {
namespace {

// A terminal has no window to place, no splash and no help to show.
class TerminalHooks final : public session::StartUpHooks {
 public:
  // The tool runs beside the window on the same workstation: the
  // mailbox's lock, not the one-copy rule, keeps two writers apart.
  bool AnotherCopyRunning() override { return false; }
};

}  // namespace

std::unique_ptr<session::Session> StartSession(net::NetWareClient& client, platform::Desktop& desktop,
                                               const std::filesystem::path& workstation, session::MailboxUse mailbox) {
  session::StartUpRequest request;
  request.settings_file = settings::SettingsFile(workstation);
  request.defer_user_table = true;
  request.find_help_file = false;
  request.mailbox = mailbox;
  TerminalHooks hooks;
  session::StartUpResult started = session::StartUp(client, desktop, request, hooks);
  if (!started) return nullptr;
  return std::move(started.session);
}

}  // namespace kestrel_cli
