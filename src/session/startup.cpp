#include "session/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>

#include "mail/reading.h"
#include "mail/user_table.h"
#include "net/names.h"
#include "session/server_selection.h"
#include "store/kept_attachments.h"
#include "store/version.h"
#include "text/ascii.h"
#include "text/hex_id.h"

namespace session {
namespace {

constexpr std::string_view kShellOption = "/Shell";
constexpr std::string_view kClearOption = "/CLEAR";

constexpr std::string_view kClearTitle = "DELETE MAILBOX";
constexpr std::string_view kClearQuestion =
    "WARNING You have started Kestrel with the /CLEAR option.\r\n"
    "This will delete all of your existing Archived Mail & New Mail messages.\r\n\r\n"
    "Are You Sure   Y/N ?";
constexpr std::string_view kClearedText = "Archive Mail has now been deleted";
constexpr std::string_view kIncomingFilesPattern = "*.IN";

constexpr std::string_view kNewerMailboxText = "Can Not Read Mail From The Newer  V";
constexpr std::string_view kNewerMailboxSuffix = " MailBox";
constexpr std::string_view kVersionErrorTitle = "Version Error !";
constexpr std::string_view kWrongOwnerText = "Wrong MailBox Header ID";
constexpr std::string_view kWrongOwnerTitle = "MailBox Security Manager.";
// Mailboxes of this format version or older carry no trusted owner id.
constexpr std::int16_t kNewestUncheckedOwnerVersion = 47;

constexpr std::chrono::milliseconds kDay = std::chrono::hours(24);
constexpr std::chrono::milliseconds kLongestSplash = std::chrono::seconds(2);

platform::MessageBoxSpec StopBox(std::string_view text, std::string_view title) {
  platform::MessageBoxSpec box;
  box.text = text;
  box.title = title;
  box.icon = platform::Icon::Stop;
  return box;
}

StartUpResult End(StartUpOutcome outcome) {
  StartUpResult result;
  result.outcome = outcome;
  return result;
}

StartUpResult Refused(platform::Desktop& desktop, const Refusal& refusal) {
  if (refusal.beep) desktop.Beep();
  desktop.MessageBox(refusal.box);
  return End(refusal.outcome);
}

// The host directory behind MailDir, or "" when it cannot be resolved.
std::filesystem::path HostMailDir(const Session& session) {
  const net::ResolvedPath resolved = session.identity.ResolveInMailDir();
  return resolved.ok ? std::filesystem::path(resolved.host_path) : std::filesystem::path();
}

// The "/CLEAR" reset: the mailbox and every incoming file go, after the
// user said Yes. A mailbox that another running copy holds is not taken
// from under it: nothing is deleted then.
StartUpResult ClearMailbox(Session& session) {
  platform::Desktop& desktop = session.identity.desktop;
  platform::MessageBoxSpec question;
  question.text = kClearQuestion;
  question.title = kClearTitle;
  question.buttons = platform::Buttons::YesNo;
  question.icon = platform::Icon::Exclamation;
  question.default_button = 2;
  if (platform::BeepAndAsk(desktop, question) != platform::Answer::Yes) return End(StartUpOutcome::Cleared);

  const std::filesystem::path dir = HostMailDir(session);
  if (!dir.empty()) {
    const std::filesystem::path box_path = dir / store::MailboxFileName(session.identity.OwnObjectId);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(box_path, error))) {
      store::Mailbox held;
      const store::MailboxResult opened = store::Mailbox::OpenMailbox(dir, session.identity.OwnObjectId, held);
      if (opened.outcome == store::MailboxOutcome::InUse) {
        desktop.Beep();
        desktop.MessageBox(StopBox(kMailboxInUseText, kMailboxInUseTitle));
        return End(StartUpOutcome::Cleared);
      }
      std::filesystem::remove(box_path, error);  // while the lock is still held
    }
    // The kept attachments go with the mailbox (a folder of another account stays).
    (void)store::RemoveAttachmentFolder(dir, session.identity.OwnObjectId);
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::error_code type_error;
      if (it->is_directory(type_error)) continue;
      if (net::MatchesPattern(kIncomingFilesPattern, it->path().filename().string())) {
        std::error_code remove_error;
        std::filesystem::remove(it->path(), remove_error);
      }
    }
  }
  platform::MessageBoxSpec done;
  done.text = kClearedText;
  done.title = AppTitle;
  desktop.MessageBox(done);
  return End(StartUpOutcome::Cleared);
}

// Opens the mailbox as the run asked and reads its header; false after the
// in-use box (any failure to open counts, as in the window; what failed
// goes in the box's detail unless another copy holds it).
bool OpenMailbox(Session& session, MailboxUse use) {
  const std::filesystem::path dir = HostMailDir(session);
  const std::string& own_id = session.identity.OwnObjectId;
  store::MailboxResult opened;
  if (dir.empty()) {
    opened = {store::MailboxOutcome::IoError, "the mail directory cannot be reached", {}};
  } else if (use == MailboxUse::Exclusive) {
    opened = store::Mailbox::OpenMailbox(dir, own_id, session.mailbox);
  } else {
    const std::filesystem::path path = dir / store::MailboxFileName(own_id);
    // No mailbox yet, or one of 0 bytes (a creation a crash cut short, which
    // the next locked open writes again): nothing archived.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode) && info.st_size == 0) return true;
    opened = store::Mailbox::OpenForReading(path, own_id, session.mailbox);
  }
  if (opened) opened = session.mailbox.ReadHeader(session.MailboxHeader);
  if (opened) return true;
  session.CloseMailbox();
  platform::MessageBoxSpec box = StopBox(kMailboxInUseText, kMailboxInUseTitle);
  if (opened.outcome != store::MailboxOutcome::InUse) box.detail = mail::MailboxFailureReason(opened);
  session.identity.desktop.Beep();
  session.identity.desktop.MessageBox(box);
  return false;
}

// The mailbox opened as the run asked, then checked as the window checks
// it: not newer than this program, and the user's own.
StartUpOutcome OpenAndCheckMailbox(Session& session, MailboxUse use) {
  if (use == MailboxUse::None) return StartUpOutcome::Started;
  platform::Desktop& desktop = session.identity.desktop;
  if (!OpenMailbox(session, use)) return StartUpOutcome::MailboxInUse;
  store::ResetCurrentMessage(session.reading.message);
  if (!session.mailbox.is_open()) return StartUpOutcome::Started;  // none yet, read shared
  const std::int16_t version = session.MailboxHeader.MailboxVersion();
  if (version > store::ProgramVersion) {
    const std::string text = std::string(kNewerMailboxText) + " " + std::to_string(version) +
                             std::string(kNewerMailboxSuffix);
    desktop.MessageBox(StopBox(text, kVersionErrorTitle));
    return StartUpOutcome::NewerMailbox;
  }
  const auto own_id = text::ParseHexId(session.identity.OwnObjectId);
  const auto owner = static_cast<std::uint32_t>(session.MailboxHeader.OwnerId());
  if (version > kNewestUncheckedOwnerVersion && (!own_id || *own_id != owner)) {
    desktop.Beep();
    desktop.MessageBox(StopBox(kWrongOwnerText, kWrongOwnerTitle));
    session.CloseMailbox();
    return StartUpOutcome::WrongOwner;
  }
  return StartUpOutcome::Started;
}

}  // namespace

std::string ShellArgument() { return std::string(kShellOption) + std::string(store::VersionLabel); }

bool IsShellStart(std::string_view arguments) { return arguments == ShellArgument(); }

bool WantsClear(std::string_view arguments) {
  return text::UpperAscii(arguments).find(kClearOption) != std::string::npos;
}

std::chrono::milliseconds StartUpHooks::TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto whole = std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) +
                     std::chrono::seconds(local.tm_sec);
  const auto fraction = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  return std::chrono::duration_cast<std::chrono::milliseconds>(whole) + fraction;
}

std::int32_t SplashDeadline(std::chrono::milliseconds time_of_day) {
  const auto rounded = static_cast<std::int32_t>((time_of_day.count() + 500) / 1000);
  return rounded + 1;
}

std::chrono::milliseconds SplashRemaining(std::int32_t deadline, std::chrono::milliseconds time_of_day) {
  std::chrono::milliseconds left = std::chrono::seconds(deadline) - time_of_day;
  // Midnight between the two: bring the difference within half a day.
  while (left > kDay / 2) left -= kDay;
  while (left <= -kDay / 2) left += kDay;
  if (left < std::chrono::milliseconds(0)) return std::chrono::milliseconds(0);
  return left > kLongestSplash ? kLongestSplash : left;
}

StartUpResult StartUp(net::NetWareClient& client, platform::Desktop& desktop, const StartUpRequest& request,
                      StartUpHooks& hooks) {
  platform::BusyCursor busy(desktop);
  auto session = std::make_unique<Session>(client, desktop, request.settings_file);

  session->ShellStart = IsShellStart(request.arguments);
  // A shell start shows nothing while it starts, so it waits for nothing:
  // a deadline of the rounded current second could hold it up to half a
  // second with no window at all.
  std::optional<std::int32_t> deadline;
  if (!session->ShellStart) {
    if (hooks.AnotherCopyRunning()) return End(StartUpOutcome::AnotherCopy);
    hooks.ShowSplash();
    deadline = SplashDeadline(hooks.TimeOfDay());
    session->NetPrnVisible = desktop.FindWindow(std::string(kCompanionTitle));
  }

  session->options = settings::LoadSettings(request.settings_file, desktop.ScreenSizeTwips());
  hooks.PlaceWindow(session->options.SavedLeft, session->options.SavedTop);

  settings::Options& options = session->options;
  mail::Identity& identity = session->identity;
  if (Refusal r = CheckNetworkLogin(client, options.PreferredServer, identity.OwnObjectId, identity.OwnLoginName)) {
    return Refused(desktop, r);
  }
  if (!ConnectPreferredServer(*session)) return End(StartUpOutcome::ServerRefused);
  if (!CheckServerVersion(*session)) return End(StartUpOutcome::ServerRefused);
  if (Refusal r = FindSysDrive(client, options.PreferredServer, identity.SysDrive, session->TempDirHandle)) {
    return Refused(desktop, r);
  }

  // The identity once more, now on the preferred server.
  net::ConnectionInformation information;
  if (client.GetConnectionInformation(client.GetConnectionNumber(), information) == net::kSuccess) {
    identity.OwnObjectId = text::HexId(information.object_id);
    identity.OwnLoginName = net::CutAtNul(information.object_name);
  }
  identity.MailDir = identity.SysDrive + "\\MAIL\\" + identity.OwnObjectId + "\\";

  if (Refusal r = CheckMailRights(client, identity.OwnObjectId)) return Refused(desktop, r);
  if (WantsClear(request.arguments)) return ClearMailbox(*session);

  if (request.find_help_file) {
    session->HelpDir = FindHelpFile(client, desktop, identity.SysDrive + "\\PUBLIC\\", request.program_dir,
                                    request.path_variable);
  }
  session->HelpInfoEnabled = !session->HelpDir.empty();

  if (const StartUpOutcome opened = OpenAndCheckMailbox(*session, request.mailbox); opened != StartUpOutcome::Started) {
    return End(opened);
  }

  hooks.SizeWindow(settings::CompactWidth, settings::CompactHeight, options.StartMinMenu);
  if (!request.defer_user_table) session->UserTable = mail::BuildUserTable(client, identity.SysDrive);
  hooks.FinishSplash(deadline ? SplashRemaining(*deadline, hooks.TimeOfDay()) : std::chrono::milliseconds(0));

  StartUpResult result;
  result.session = std::move(session);
  return result;
}

}  // namespace session
