// Volume paths ("SYS:", "SYS:\MAIL\1A2B3", "DEMO/SYS:PUBLIC") and their host
// paths on an emulated server. Components are upper-cased, as the DOS name
// space of the server stored them; ".." and NUL are refused so that no path
// leaves the volume.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/result.h"

namespace net {

struct VolumePath {
  std::string server;                   // upper case; empty when not given
  std::vector<std::string> components;  // upper case, below the volume root
};

// True when text names a volume ("SYS:..." or "SERVER/SYS:...").
bool HasVolume(std::string_view text);

Result<VolumePath> ParseVolumePath(std::string_view text);

// Components of a path below some directory ("MAIL\1A2B3\MAIL00.IN").
Result<std::vector<std::string>> ParseComponents(std::string_view text);

// "SYS:" or "SYS:MAIL\1A2B3".
std::string FormatVolumePath(const std::vector<std::string>& components);

// The host path of components on the volume of server_dir. Each component
// is found as stored, in upper case, and only when that name does not exist
// by a scan for it in any case (a host file an administrator copied as
// "Novell.INI"); a name found in no case stays upper case, as new files are
// created. A symbolic link on the way is refused, and at the end too when
// kDirectory asks for a directory: the server follows no links.
enum class VolumeTarget { kAny, kDirectory };
Result<std::filesystem::path> HostPathOnVolume(const std::filesystem::path& server_dir,
                                               const std::vector<std::string>& components,
                                               VolumeTarget target = VolumeTarget::kAny);
// The last step of that for one more name below a directory it found: a
// file of a directory resolved once (the slots of one mail directory).
std::filesystem::path HostPathIn(const std::filesystem::path& directory, std::string_view name);

}  // namespace net
