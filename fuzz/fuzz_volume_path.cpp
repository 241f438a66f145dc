// Any byte string as a DOS volume path (drive tables, command lines, paths
// other stations name): what parses stays on the volume, prints back to a
// path that parses to the same components, and resolves below the volume.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "net/paths.h"
#include "net/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path server = [] {
    const std::filesystem::path dir = fuzz::MakeScratch() / "server";
    net::ServerSettings settings;
    settings.name = "FUZZ";
    if (!net::CreateServer(dir, settings)) std::abort();
    return dir;
  }();
  const auto path = net::ParseVolumePath(fuzz::AsText(data, size));
  if (!path) return 0;
  for (const std::string& component : path->components) {
    fuzz::Require(!component.empty() && component != "." && component != "..");
    fuzz::Require(component.find_first_of(std::string("\\/\0", 3)) == std::string::npos);
  }
  const auto again = net::ParseVolumePath(net::FormatVolumePath(path->components));
  fuzz::Require(static_cast<bool>(again) && again->components == path->components);
  const auto host = net::HostPathOnVolume(server, path->components);
  if (host) {
    const std::string root = net::VolumeRoot(server).string();
    fuzz::Require(host->string().compare(0, root.size(), root) == 0);
  }
  return 0;
}
