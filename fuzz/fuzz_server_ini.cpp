// Any byte string as SERVER.INI: settings come out valid or not at all.
#include <cstdint>

#include "fuzz_util.h"
#include "net/names.h"
#include "net/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = net::ParseServerSettings(fuzz::AsText(data, size), "SERVER.INI");
  if (!settings) return 0;
  fuzz::Require(static_cast<bool>(net::CheckName(settings->name, "server name")));
  return 0;
}
