// The self-test of a share before it holds a server for several machines
// and accounts (nwemu check): what Kestrel relies on from the file system,
// tried in a scratch folder of the server directory (or, for a user who
// may not write there, of the user's own mail directory), what a second
// mount of the same share sees of it, and the rights of every folder and
// file of the server's rights table.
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

struct ShareReport {
  // Where the file tests ran, relative to the server directory: empty for
  // the server directory itself, else the caller's own mail directory.
  std::filesystem::path tested_in;
  std::vector<ShareProperty> properties;
};

// peer: the same server directory through a second mount (another client
// of the share), for the properties that must hold between machines.
Result<ShareReport> CheckShare(const std::filesystem::path& server_dir,
                               const std::optional<std::filesystem::path>& peer);

}  // namespace net
