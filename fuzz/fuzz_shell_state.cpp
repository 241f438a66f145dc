// Any byte string as the workstation's shell state (SHELL): what parses
// holds only connection ids, numbers, drive letters and handles in range.
#include <cstdint>

#include "fuzz_util.h"
#include "net/workstation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto state = net::ParseState(fuzz::AsText(data, size), "SHELL");
  if (!state) return 0;
  fuzz::Require(state->default_connection <= net::kMaxConnectionIds);
  for (const auto& attachment : state->attachments) {
    fuzz::Require(attachment.id >= 1 && attachment.id <= net::kMaxConnectionIds);
    fuzz::Require(attachment.number <= net::kMaxConnectionNumbers);
  }
  for (const auto& drive : state->drives) {
    fuzz::Require(drive.letter >= 'A' && drive.letter <= 'Z');
    fuzz::Require(drive.connection_id <= net::kMaxConnectionIds && drive.handle >= 1);
  }
  return 0;
}
