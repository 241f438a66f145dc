#pragma once
// The incoming files of a mail directory: the count of names matching
// "Mail??.In" (any two characters, any case) that the mail check shows,
// and the two-digit slots MAIL00.IN .. MAIL99.IN that a reader opens, in
// slot order.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/status.h"

namespace mail {

// True for a name the pattern "Mail??.In" matches, ignoring case.
bool MatchesIncomingPattern(std::string_view name);

// The slot number of "MAILnn.IN" (any case), or nothing.
std::optional<int> IncomingSlotOf(std::string_view name);

struct IncomingSlot {
  int slot = 0;
  std::string name;  // as the directory spells it
};

struct IncomingScan {
  int waiting = 0;                        // names matching the pattern (WaitingCount)
  std::vector<IncomingSlot> slots;        // two-digit slots present, ascending
  std::vector<IncomingSlot> directories;  // slot names that hold a directory, ascending
  posix::Status status;                   // the directory could not be read
};

// One pass over the directory. Names that cannot be a slot are passed by
// on their length and letters alone: no path is built and nothing is
// asked of the file system for them. Directories are not counted nor
// slots; those under a slot's name are listed apart, for a tool to report.
IncomingScan ScanIncoming(const std::filesystem::path& mail_dir);

}  // namespace mail
