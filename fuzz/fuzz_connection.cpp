// Any byte string as a connection record (CONN/<n>, written by every
// station that logs in): a record is accepted only whole and valid.
#include <cstdint>

#include "fuzz_util.h"
#include "net/names.h"
#include "net/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = net::ParseConnection(fuzz::AsText(data, size), 7);
  if (!record) return 0;
  fuzz::Require(record->number == 7);
  fuzz::Require(static_cast<bool>(net::CheckName(record->object_name, "object name")));
  // The token names message files: never empty, never a path.
  fuzz::Require(!record->token.empty() && record->token.size() <= 32);
  fuzz::Require(record->token.find_first_not_of("0123456789ABCDEF") == std::string::npos);
  return 0;
}
