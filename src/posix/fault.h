#pragma once
// Fault injection for tests: every write, fsync, rename, link and truncate
// that the file layers make goes through posix::, so that a test can make
// the nth call of one kind fail with a chosen errno and check that the
// previous state survives.

#include <functional>

namespace posix {

enum class Op { Write, Fsync, Rename, Link, Truncate };

// Returns 0 to let the call through or an errno to make it fail. At most one
// hook is installed at a time; tests install it with ScopedFault.
using FaultHook = std::function<int(Op)>;

class ScopedFault {
 public:
  explicit ScopedFault(FaultHook hook);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// The errno the installed hook asks for this call, or 0.
int InjectedFault(Op op);

}  // namespace posix
