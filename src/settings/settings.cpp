/*
 * Turns the options held in memory into text values in one INI section, and back. Loading replaces
 * missing or out-of-range values with defaults, while saving loads the file again first so that
 * only these keys change. The check interval is stored as a code from 1 to 3, which
 * SelectCheckInterval expands on loading and CheckMailCode derives on saving.
 */
#include "settings/settings.h"

#include <cstdint>
#include <limits>

#include "settings/profile.h"

namespace settings {
namespace {

std::string Flag(bool checked) { return checked ? "1" : "0"; }

// The position was held in a 16-bit integer: a value beyond it is no
// position the window could have had.
bool IsSavedPosition(int value) {
  // 11 and 32767 pass; 10, 32768 and negative values fail.
  return value > kMinSavedPosition && value <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

ServerMenuItems InitialServerMenu() {
  ServerMenuItems items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].caption = std::string(i == 0 ? kDefaultServerName : kServerPlaceholder);
    items[i].visible = i == 0;
  }
  return items;
}

// Item 2 gives 5 minutes and item 3 gives 10; a saved code such as 0 or 7 ends as item 1. Both
// fields are set together so that the checked item matches the interval.
void SelectCheckInterval(Options& options, int item) {
  if (item < 1 || item > 3) item = 1;
  options.MinuteMenu = item;
  options.CheckMailMinutes = item == 1 ? 1 : item == 2 ? 5 : 10;
}

// Minutes other than 5 or 10 give 1, so the result is a valid item for SelectCheckInterval.
int CheckMailCode(int check_mail_minutes) {
  switch (check_mail_minutes) {
    case 5:
      return 2;
    case 10:
      return 3;
    default:
      return 1;
  }
}

std::filesystem::path SettingsFile(const std::filesystem::path& workstation_dir) {
  return workstation_dir / std::string(IniFileName);
}

Options LoadSettings(const std::filesystem::path& file, platform::ScreenSize screen) {
  ProfileFile profile(file);
  profile.Load();
  Options options;
  // The default of 1 fails IsSavedPosition, so a missing key centres the window.
  const int x = profile.GetInt(IniSection, kWindowPositionXKey, 1);
  const int y = profile.GetInt(IniSection, kWindowPositionYKey, 1);
  // One bad axis replaces both. On a screen 15360 twips wide the centred left edge is (15360 -
  // 3600) / 2 = 5880.
  if (IsSavedPosition(x) && IsSavedPosition(y)) {
    options.SavedLeft = x;
    options.SavedTop = y;
  } else {
    options.SavedLeft = (screen.width_twips - CompactWidth) / 2;
    options.SavedTop = (screen.height_twips - CompactHeight) / 2;
  }
  options.ConfExitMenu = profile.GetInt(IniSection, kExitConfirmationKey, 0) != 0;
  options.StartMinMenu = profile.GetInt(IniSection, kStartMinimisedKey, 0) != 0;
  options.OnTopMenu = profile.GetInt(IniSection, kStayOnTopKey, 0) != 0;
  options.PlayWavMenu = profile.GetInt(IniSection, kPlayWaveFilesKey, 0) != 0;
  SelectCheckInterval(options, profile.GetInt(IniSection, kCheckMailKey, 1));
  options.PreferredServer = profile.GetString(IniSection, kPreferredServerKey, kDefaultServerName, kServerNameBuffer);
  options.DefaultWAV = profile.GetString(IniSection, kDefaultWavKey, kDefaultSound, kSoundNameBuffer);
  return options;
}

posix::Status SaveSettings(const std::filesystem::path& file, const Options& options, const WindowPlacement& window) {
  ProfileFile profile(file);
  profile.Load();
  if (!window.minimised) {
    profile.WriteString(IniSection, kWindowPositionXKey, std::to_string(window.left));
    profile.WriteString(IniSection, kWindowPositionYKey, std::to_string(window.top));
  }
  profile.WriteString(IniSection, kExitConfirmationKey, Flag(options.ConfExitMenu));
  profile.WriteString(IniSection, kStartMinimisedKey, Flag(options.StartMinMenu));
  profile.WriteString(IniSection, kPlayWaveFilesKey, Flag(options.PlayWavMenu));
  profile.WriteString(IniSection, kStayOnTopKey, Flag(options.OnTopMenu));
  profile.WriteString(IniSection, kCheckMailKey, std::to_string(CheckMailCode(options.CheckMailMinutes)));
  for (const ServerMenuItem& item : options.ServerMenu) {
    // With no item checked the file keeps its old server; with several, the last one wins.
    if (item.checked) profile.WriteString(IniSection, kPreferredServerKey, item.caption);
  }
  profile.WriteString(IniSection, kDefaultWavKey, options.DefaultWAV);
  return profile.Save();
}

}  // namespace settings
