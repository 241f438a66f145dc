#pragma once
// Claiming a free name for a finished file with link(2): it fails when the
// name exists, so two writers never both get it and a reader never sees a
// half-written file. On NFS a link may report failure although it worked;
// the temporary file's link count of 2 tells. Over sshfs a taken name may
// fail with EPERM rather than EEXIST; the name being there then tells.

#include <filesystem>

#include "posix/status.h"

namespace posix {

enum class ClaimOutcome { Claimed, Taken, Failed };

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::Failed;
  Status status;  // the link's errno when Failed
};

// Links temporary to name. The temporary name is left in place.
Claim ClaimName(const std::filesystem::path& temporary, const std::filesystem::path& name);

}  // namespace posix
