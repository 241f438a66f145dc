#pragma once
// session::StartUp: the whole start-up in its one order, shared by the
// window, the command-line tool and the tests. The window's own steps (the
// single-copy rule, the splash, placing and sizing the window) are asked of
// StartUpHooks at their place in the order; everything else happens here.
// Every failure shows its box through the desktop and ends start-up with
// nothing saved.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "net/netware_client.h"
#include "platform/desktop.h"
#include "session/session.h"

namespace session {

// The mailbox held by another running copy, or not to be opened at all.
inline constexpr std::string_view kMailboxInUseText =
    "Your MailBox is allready in use.\r\n\r\nEither Quit Kestrel on the other terminal or Try Later !";
inline constexpr std::string_view kMailboxInUseTitle = "Permission Denied.";

// "/Shell" + VersionLabel: the whole argument string of a start by the
// companion program (case-sensitive).
std::string ShellArgument();
bool IsShellStart(std::string_view arguments);
// "/CLEAR" anywhere in the arguments, in any case.
bool WantsClear(std::string_view arguments);

// The window's part of start-up. Every hook has a do-nothing default, so a
// caller without a window overrides none.
class StartUpHooks {
 public:
  virtual ~StartUpHooks() = default;
  // Another copy runs on this workstation: bring it to the front and answer
  // true (this start then ends). Not asked on a shell start.
  virtual bool AnotherCopyRunning() { return false; }
  // Show the splash window and let it paint (not on a shell start).
  virtual void ShowSplash() {}
  // The time of day now (local, since midnight).
  virtual std::chrono::milliseconds TimeOfDay();
  // Move the compact window (twips) before it is shown.
  virtual void PlaceWindow(int /*left*/, int /*top*/) {}
  // Size the window to the compact view, minimised when asked.
  virtual void SizeWindow(int /*width*/, int /*height*/, bool /*minimised*/) {}
  // The last step: wait `remaining` (the splash deadline, at most two
  // seconds), then close the splash.
  virtual void FinishSplash(std::chrono::milliseconds /*remaining*/) {}
};

// How a run holds the mailbox. The checks of its header (version, owner)
// are the same for all three.
enum class MailboxUse {
  Exclusive,  // opened (created when missing) and locked for the run: the window, a writing tool
  Shared,     // read beside a running window: no lock, never created; missing = empty
  None,       // not opened at all (a tool that only sends)
};

struct StartUpRequest {
  std::string arguments;                // the whole argument string after the program name
  std::filesystem::path settings_file;  // settings::SettingsFile(workstation directory)
  std::string program_dir;              // the program's own directory (help file search)
  std::string path_variable;            // PATH (help file search)
  // The recipient table is left empty for the caller to build with
  // BuildUserTable once its window shows (nothing needs it before).
  bool defer_user_table = false;
  // A caller that never shows help neither searches the help file nor
  // tells that it is missing.
  bool find_help_file = true;
  MailboxUse mailbox = MailboxUse::Exclusive;
};

enum class StartUpOutcome {
  Started,
  AnotherCopy,    // the running copy was brought to the front
  NoShell,        // no network shell
  NoConnection,   // connection number 0
  NotLoggedIn,    // connection information refused
  ServerRefused,  // server selection or version/bindery check failed
  NoSysDrive,     // no drive reaches SYS: and none could be mapped
  NoRights,       // mail directory missing or rights short of 0x5F
  Cleared,        // "/CLEAR" was given (either answer)
  MailboxInUse,   // the mailbox could not be opened
  NewerMailbox,   // mailbox version above 57
  WrongOwner,     // owner id differs on a mailbox above version 47
};

struct StartUpResult {
  StartUpOutcome outcome = StartUpOutcome::Started;
  std::unique_ptr<Session> session;  // set when Started
  explicit operator bool() const { return outcome == StartUpOutcome::Started; }
};

StartUpResult StartUp(net::NetWareClient& client, platform::Desktop& desktop, const StartUpRequest& request,
                      StartUpHooks& hooks);

// --- The steps, for callers that need one of them alone ------------------

// The splash deadline of a normal start: the second of the day (rounded)
// plus 1. A shell start shows no splash and has no deadline to wait for.
std::int32_t SplashDeadline(std::chrono::milliseconds time_of_day);
// How long to wait now for the deadline: 0 once it has passed, never more
// than two seconds, also when midnight lies between the deadline and now.
std::chrono::milliseconds SplashRemaining(std::int32_t deadline, std::chrono::milliseconds time_of_day);

// A start-up check's refusal: the box to show (after a beep when asked).
struct Refusal {
  StartUpOutcome outcome = StartUpOutcome::Started;
  platform::MessageBoxSpec box;
  bool beep = true;
  explicit operator bool() const { return outcome != StartUpOutcome::Started; }
};

// Who is logged in: fills OwnObjectId and OwnLoginName. server_name names
// the server in the not-logged-in text.
Refusal CheckNetworkLogin(net::NetWareClient& client, std::string_view server_name, std::string& own_object_id,
                          std::string& own_login_name);

// The drive from Z down to F that reaches SYS: of the server in use (the
// client's default connection id, which answers the preferred server once
// one is set), else the lowest free one from F up mapped temporarily (its
// handle goes to temp_dir_handle).
Refusal FindSysDrive(net::NetWareClient& client, std::string_view server_name, std::string& sys_drive,
                     net::DirectoryHandle& temp_dir_handle);

// Read, write, open, create, delete and file scan in SYS:\MAIL\<id>.
Refusal CheckMailRights(net::NetWareClient& client, std::string_view own_object_id);

// The directory (ending in a separator) holding HelpFileName: first_dir,
// then program_dir, then each entry of path_variable (entries separated by
// ':'); "" when found nowhere, after the help-not-available box.
std::string FindHelpFile(net::NetWareClient& client, platform::Desktop& desktop, std::string_view first_dir,
                         std::string_view program_dir, std::string_view path_variable);

}  // namespace session
