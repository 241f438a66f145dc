#pragma once
// Replacing a file without ever losing it: the new contents go to a fresh
// file beside the target, which is synced and renamed over the target; the
// directory is synced after the rename. A failure before the rename leaves
// the target as it was.

#include <filesystem>

#include "store/record_file.h"

namespace store {

struct ReplacementFile {
  RecordFile file;  // open for reading and writing, empty
  std::filesystem::path path;
  int error = 0;  // errno when file is not open
};

// A new file with a unique name in the target's directory that no mail
// file pattern matches; it takes the target's permissions when the target
// exists.
ReplacementFile CreateReplacementBeside(const std::filesystem::path& target);

struct CommitResult {
  int error = 0;         // errno of the failing step, 0 when all worked
  bool renamed = false;  // the target now holds the new contents
};

// Syncs file, renames it to target and syncs the directory. The file stays
// open. When the rename did not happen the replacement file is removed.
CommitResult CommitReplacement(ReplacementFile& replacement, const std::filesystem::path& target);

// Removes an uncommitted replacement file.
void DiscardReplacement(ReplacementFile& replacement);

}  // namespace store
