#include "posix/fault.h"

#include <atomic>
#include <utility>

namespace posix {

namespace {

// Set only by tests; read on every faultable call, so the check is one
// relaxed load when no hook is installed.
std::atomic<bool> hook_installed{false};
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

}  // namespace

ScopedFault::ScopedFault(FaultHook hook) {
  Hook() = std::move(hook);
  hook_installed.store(true, std::memory_order_release);
}

ScopedFault::~ScopedFault() {
  hook_installed.store(false, std::memory_order_release);
  Hook() = nullptr;
}

int InjectedFault(Op op) {
  if (!hook_installed.load(std::memory_order_acquire)) return 0;
  return Hook() ? Hook()(op) : 0;
}

}  // namespace posix
