#pragma once
// session::Session: everything one run of the program knows, from start-up
// to exit: the NetWare client and the desktop it runs on, who the user is and
// where the mail lives, the options, the recipient table, the open mailbox,
// the reading pass with the current message. Made by session::StartUp (startup.h); nothing of it
// is global, so two sessions (two users) can run side by side.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "mail/identity.h"
#include "mail/reading.h"
#include "mail/user_table.h"
#include "net/netware_client.h"
#include "platform/desktop.h"
#include "settings/settings.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store/version.h"

namespace session {

inline constexpr std::string_view BaseCaption = "Kestrel";
inline constexpr std::string_view AppTitle = store::AppTitle;  // "Corvane Kestrel"
inline constexpr std::string_view HelpFileName = "Kestrel.HLP";
// The companion program's window title.
inline constexpr std::string_view kCompanionTitle = "Linkward";

// What CurrentMailFile holds when the view shows no saved mail file.
inline constexpr std::string_view kUntitledMarker = "[Untitled]";
inline constexpr std::string_view kReplyMarker = mail::kReplyMarker;      // "[Reply]", also read by mail
inline constexpr std::string_view kNewMailMarker = mail::kNewMailMarker;  // "[NewMail]"
inline constexpr std::string_view kArchiveMarker = "[Archive]";

// Help contexts of ShowHelp: 0 is the desktop's help on using help.
inline constexpr int kHelpOnHelpContext = 0;
inline constexpr int kHelpContentsContext = 1;

class Session {
 public:
  Session(net::NetWareClient& client, platform::Desktop& desktop, std::filesystem::path settings_file);
  // Closes the mailbox and releases the temporary drive mapping, if still held.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The NetWare client and the desktop, and who the user is, set at
  // start-up: the one identity that sending, delivery and reading take.
  mail::Identity identity;
  std::filesystem::path settings_file;  // Netware.Ini of the workstation

  net::DirectoryHandle TempDirHandle = 0;  // temporary mapping of SysDrive, 0 = none
  std::string HelpDir;                     // ends with a separator; empty = no help file

  // What start-up found for the window.
  bool ShellStart = false;       // started by the companion program
  bool NetPrnVisible = false;    // the companion program's window was seen
  bool HelpInfoEnabled = false;  // a help file was found

  settings::Options options;  // PreferredServer is the server in use after start-up
  mail::UserTable UserTable;
  store::Mailbox mailbox;
  store::MailboxHeader MailboxHeader;  // in memory, as read at start-up
  // The reading pass, the current message and CurrentMailFile.
  mail::Reading reading;

  // HelpDir + HelpFileName, or "" without help.
  std::string HelpFile() const;
  // The same as the desktop opens it: a DOS path (the server's PUBLIC
  // folder) resolved to its host path; as it stands when it resolves to
  // nothing.
  std::string HostHelpFile() const;

  // Each at most once; later calls do nothing.
  void CloseMailbox();
  void ReleaseTempDirHandle();
};

// ShowHelp: context 0 opens the desktop's help on using help, any other the
// program's help file (its host path) at that context.
void ShowHelp(Session& session, int context);

inline constexpr std::string_view kExitText = "This will end your mail software.";
inline constexpr std::string_view kExitTitle = "Exit Mailer";

// The exit question when ConfExitMenu is checked: true when the closing
// goes ahead (no question asked, or answered OK).
bool ConfirmExit(Session& session);

// Closing the main window once the exit was confirmed: saves the settings,
// closes the help window, releases the temporary mapping and, last, closes
// the mailbox, the one step on the share (through close_mailbox when given).
void CloseSession(Session& session, const settings::WindowPlacement& window,
                  const std::function<void(Session&)>& close_mailbox = {});

// The command line of a restarted program: program_path without its
// extension, then " /Shell" + VersionLabel.
std::string RestartCommandLine(const std::filesystem::path& program_path);

// The Preferred server command's part before the new program starts: checks
// ServerMenu(item) alone, saves the settings, closes the mailbox and
// releases the temporary mapping. The caller then starts
// RestartCommandLine(...) and ends at once, without the closing steps.
void PrepareServerRestart(Session& session, int item, const settings::WindowPlacement& window);

}  // namespace session
