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

std::filesystem::path HostPathOnVolume(const std::filesystem::path& server_dir,
                                       const std::vector<std::string>& components);

}  // namespace net
