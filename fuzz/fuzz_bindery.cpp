// Any byte string as the BINDERY (text, replaced by any administrator or
// station that changes a user or group): what parses must write back and
// parse again to the same objects.
#include <cstdint>

#include "fuzz_util.h"
#include "net/bindery.h"
#include "net/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bindery = net::ParseBindery(fuzz::AsText(data, size));
  if (!bindery) return 0;
  for (const auto& object : bindery->objects) {
    fuzz::Require(static_cast<bool>(net::CheckName(object.name, "object name")));
  }
  const auto again = net::ParseBindery(net::FormatBindery(bindery.value()));
  fuzz::Require(static_cast<bool>(again));
  fuzz::Require(again->next_id == bindery->next_id && again->objects.size() == bindery->objects.size());
  for (std::size_t i = 0; i < again->objects.size(); ++i) {
    const auto& a = again->objects[i];
    const auto& b = bindery->objects[i];
    fuzz::Require(a.id == b.id && a.type == b.type && a.name == b.name && a.members == b.members);
  }
  return 0;
}
