/*
 * Covers the life of a session after its parts are chosen: construction, help, the exit question
 * and the two ways out. CloseSession ends the run, while PrepareServerRestart readies it for a new
 * copy of the program. Both save the settings before they let go of the mailbox and the drive
 * mapping, and the destructor can safely repeat those releases because each checks whether
 * anything is still held.
 */
#include "session/session.h"

#include "session/startup.h"
#include "store/version.h"

namespace session {

// Only the client and desktop are known yet; StartUp fills in the user's id, login name, drive and
// mail directory.
Session::Session(net::NetWareClient& client_in, platform::Desktop& desktop_in, std::filesystem::path settings)
    : identity{client_in, desktop_in, {}, {}, {}, {}}, settings_file(std::move(settings)) {}

// Also reached when StartUp gives up midway, so a drive mapped before a later refusal is still
// released.
Session::~Session() {
  CloseMailbox();
  ReleaseTempDirHandle();
}

std::string Session::HelpFile() const { return HelpDir.empty() ? std::string() : HelpDir + std::string(HelpFileName); }

std::string Session::HostHelpFile() const {
  std::string file = HelpFile();
  if (file.empty()) return file;
  const net::ResolvedPath resolved = identity.client.ResolvePath(file);
  return resolved.ok ? resolved.host_path : file;
}

void Session::CloseMailbox() {
  if (mailbox.is_open()) mailbox.Close();
}

void Session::ReleaseTempDirHandle() {
  if (TempDirHandle == 0) return;
  identity.client.DeallocateDirectoryHandle(TempDirHandle);  // a failed release is ignored
  // Zero marks the handle as gone, which turns the destructor's later call into a no-op.
  TempDirHandle = 0;
}

void ShowHelp(Session& session, int context) {
  if (context == kHelpOnHelpContext) {
    session.identity.desktop.ShowHelp("", platform::HelpCommand::Contents, 0);
  } else {
    session.identity.desktop.ShowHelp(session.HostHelpFile(), platform::HelpCommand::Context, context);
  }
}

bool ConfirmExit(Session& session) {
  if (!session.options.ConfExitMenu) return true;
  platform::MessageBoxSpec box;
  box.text = kExitText;
  box.title = kExitTitle;
  box.buttons = platform::Buttons::OkCancel;
  box.icon = platform::Icon::Information;
  return session.identity.desktop.MessageBox(box) == platform::Answer::Ok;
}

void CloseSession(Session& session, const settings::WindowPlacement& window,
                  const std::function<void(Session&)>& close_mailbox) {
  settings::SaveSettings(session.settings_file, session.options, window);
  session.identity.desktop.ShowHelp("", platform::HelpCommand::Quit, 0);
  session.ReleaseTempDirHandle();
  // A given close_mailbox replaces the plain close rather than adding to it.
  if (close_mailbox) {
    close_mailbox(session);
  } else {
    session.CloseMailbox();
  }
}

std::string RestartCommandLine(const std::filesystem::path& program_path) {
  std::filesystem::path program = program_path;
  // Drops the last extension only: "/opt/my apps/kestrel.exe" becomes "/opt/my apps/kestrel",
  // which is then quoted without the argument.
  program.replace_extension();
  std::string command = program.string();
  // The desktop splits the command line at blanks outside quotes.
  if (command.find(' ') != std::string::npos) command = '"' + command + '"';
  return command + " " + ShellArgument();
}

void PrepareServerRestart(Session& session, int item, const settings::WindowPlacement& window) {
  for (std::size_t i = 0; i < session.options.ServerMenu.size(); ++i) {
    // Items count from 1: item 2 checks ServerMenu[1], and an item outside the menu leaves all
    // unchecked.
    session.options.ServerMenu[i].checked = static_cast<int>(i) + 1 == item;
  }
  settings::SaveSettings(session.settings_file, session.options, window);
  // Closed before the caller starts the new program, which would otherwise find the mailbox in
  // use.
  session.CloseMailbox();
  session.ReleaseTempDirHandle();
}

}  // namespace session
