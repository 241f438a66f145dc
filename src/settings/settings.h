#pragma once
// The program's settings: the Options menu's check marks, the mail-check
// interval, the preferred server, the sound file and the compact window's
// position, kept in section [Kestrel] of the workstation's Netware.Ini.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "posix/status.h"

namespace settings {

inline constexpr std::string_view IniSection = "Kestrel";
inline constexpr std::string_view IniFileName = "Netware.Ini";

inline constexpr std::string_view kWindowPositionXKey = "WindowPositionX";
inline constexpr std::string_view kWindowPositionYKey = "WindowPositionY";
inline constexpr std::string_view kExitConfirmationKey = "ExitConfirmation";
inline constexpr std::string_view kStartMinimisedKey = "StartMinimised";
inline constexpr std::string_view kStayOnTopKey = "StayOnTop";
inline constexpr std::string_view kPlayWaveFilesKey = "PlayWaveFiles";
inline constexpr std::string_view kCheckMailKey = "CheckMail";
inline constexpr std::string_view kPreferredServerKey = "PreferredServer";
inline constexpr std::string_view kDefaultWavKey = "DefaultWAV";

inline constexpr std::string_view kDefaultServerName = "[Default_Server_Name]";
inline constexpr std::string_view kServerPlaceholder = "[Server_Name]";
inline constexpr std::string_view kDefaultSound = "Ding.Wav";
inline constexpr std::size_t kServerNameBuffer = 25;  // 24 characters and the NUL
inline constexpr std::size_t kSoundNameBuffer = 40;   // 39 characters and the NUL

// The compact view's size, twips.
inline constexpr int CompactWidth = 3600;
inline constexpr int CompactHeight = 1500;
// A saved position of this or less on either axis centres the window.
inline constexpr int kMinSavedPosition = 10;

inline constexpr int kServerMenuItems = 8;

// One item of ServerMenu (1 to 8 under Preferred Server).
struct ServerMenuItem {
  std::string caption;
  bool visible = false;
  bool enabled = true;
  bool checked = false;
};
// Index 0 is ServerMenu(1).
using ServerMenuItems = std::array<ServerMenuItem, kServerMenuItems>;
// Item 1 visible with "[Default_Server_Name]", 2 to 8 hidden with "[Server_Name]".
ServerMenuItems InitialServerMenu();

// The options as the menus hold them, plus the values kept in memory.
struct Options {
  bool ConfExitMenu = false;  // ExitConfirmation
  bool StartMinMenu = false;  // StartMinimised
  bool OnTopMenu = false;     // StayOnTop
  bool PlayWavMenu = false;   // PlayWaveFiles
  int MinuteMenu = 1;         // the checked item, 1 to 3
  int CheckMailMinutes = 1;   // 1, 5 or 10
  std::string PreferredServer = std::string(kDefaultServerName);
  std::string DefaultWAV = std::string(kDefaultSound);  // the sound file name
  ServerMenuItems ServerMenu = InitialServerMenu();
  int SavedLeft = 0;  // twips
  int SavedTop = 0;
};

// A click on MinuteMenu(item): exactly one item checked (1 for anything out
// of range) and CheckMailMinutes 1, 5 or 10.
void SelectCheckInterval(Options& options, int item);
// The code CheckMail is saved as: 1, 2 or 3 from CheckMailMinutes.
int CheckMailCode(int check_mail_minutes);

// The settings file of a workstation: Netware.Ini in its directory (the
// workstation's "Windows directory").
std::filesystem::path SettingsFile(const std::filesystem::path& workstation_dir);

// Reads the settings; never fails (a missing file or key gives the
// defaults). screen centres the compact window when the saved position is
// 10 or less on either axis.
Options LoadSettings(const std::filesystem::path& file, platform::ScreenSize screen);

// Where the main window is when the settings are saved.
struct WindowPlacement {
  bool minimised = false;  // the position keys then keep their old values
  int left = 0;            // twips
  int top = 0;
};

// Writes the settings in one atomic replace of the file; other sections,
// keys and comments stay. On failure the old file is left as it was (the
// program ignores the result, as the profile calls' results were ignored).
posix::Status SaveSettings(const std::filesystem::path& file, const Options& options, const WindowPlacement& window);

}  // namespace settings
