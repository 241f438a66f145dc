// Any byte string as a lock file (<id>.OWN, BINDERY.OWN: another station's
// or account's): reading its holder, deciding whether it is stale, and
// taking the lock over it must each give an outcome, never crash or hang.
#include <cstdint>
#include <optional>

#include "fuzz_util.h"
#include "posix/lock_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = fuzz::MakeScratch();
  const std::filesystem::path path = dir / "1A2B.OWN";
  fuzz::WriteFile(path, fuzz::AsText(data, size));
  const auto holder = posix::ReadLockHolder(path);
  if (holder) {
    fuzz::Require(!holder->host.empty() && holder->pid > 0);
    (void)holder->Describe();
    (void)posix::IsStaleHolder(*holder);
  }
  std::optional<posix::LockFile> lock;
  const auto attempt = posix::LockFile::TryAcquire(path, lock);
  fuzz::Require((attempt.outcome == posix::LockFileOutcome::Acquired) == lock.has_value());
  if (lock) lock->Release();
  std::error_code error;
  std::filesystem::remove(path, error);
  return 0;
}
