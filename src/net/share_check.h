// The self-test of a share before it holds a server for several machines
// and accounts (nwemu check): what Kestrel relies on from the file system,
// tried in a scratch folder of the server directory, and the rights of
// every mail directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/result.h"

namespace net {

struct ShareProperty {
  enum class Verdict { kOk, kMissing, kNotChecked };
  std::string name;  // "hard links", "exclusive create", ...
  Verdict verdict = Verdict::kOk;
  std::string meaning;  // what a missing property means for Kestrel
  bool unsafe = false;  // the share cannot hold mail safely without it
};

// peer: the same server directory through a second mount (another client
// of the share), for the properties that must hold between machines.
Result<std::vector<ShareProperty>> CheckShare(const std::filesystem::path& server_dir,
                                              const std::optional<std::filesystem::path>& peer);

}  // namespace net
