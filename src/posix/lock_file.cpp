#include "posix/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

#include "posix/claim.h"
#include "posix/fd.h"
#include "posix/open.h"
#include "posix/temp.h"

namespace posix {

namespace {

constexpr std::string_view kMagic = "KESTREL-LOCK 1";
constexpr std::size_t kMaxLockFileSize = 4096;

std::string ReadBootId() {
  UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
  char buffer[64] = {};
  const ssize_t got = fd.ok() ? PReadFull(fd.get(), buffer, sizeof buffer - 1, 0) : -1;
  std::string id(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

// No process outlives its boot.
const std::string& BootId() {
  static const std::string id = ReadBootId();
  return id;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::string Format(const LockHolder& holder) {
  return std::string(kMagic) + "\nHOST " + holder.host + "\nBOOT " + holder.boot_id + "\nPID " +
         std::to_string(holder.pid) + "\nTIME " + std::to_string(holder.time) + "\n";
}

std::optional<LockHolder> Parse(std::string_view text) {
  LockHolder holder;
  bool magic = false, host = false, pid = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!magic) {
      if (line != kMagic) return std::nullopt;
      magic = true;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    const auto number = [&](auto& out) {
      return std::from_chars(value.data(), value.data() + value.size(), out).ec == std::errc();
    };
    if (key == "HOST") host = !(holder.host = std::string(value)).empty();
    else if (key == "BOOT") holder.boot_id = std::string(value);
    else if (key == "PID") pid = number(holder.pid) && holder.pid > 0;
    else if (key == "TIME") (void)number(holder.time);
  }
  if (!magic || !host || !pid) return std::nullopt;
  return holder;
}

// A lock file as found: its text (up to one byte past the largest a lock
// file holds: more is damage) and its time stamp, from one open.
struct Found {
  Status status;  // ENOENT: gone
  std::string text;
  std::time_t changed = 0;
};

Found Examine(const std::filesystem::path& path) {
  Found found;
  Opened opened = OpenRegular(path, O_RDONLY);
  if (!opened.status) {
    found.status = opened.status;
    return found;
  }
  found.changed = opened.info.st_mtime;
  found.text.resize(kMaxLockFileSize + 1);
  const ssize_t got = PReadFull(opened.fd.get(), found.text.data(), found.text.size(), 0);
  if (got < 0) {
    found.status = Status::Failed("read", errno);
    found.text.clear();
    return found;
  }
  found.text.resize(static_cast<std::size_t>(got));
  return found;
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  Found found = Examine(path);
  if (!found.status) return std::nullopt;
  return std::move(found.text);
}

// A fresh name beside path to move it to before it is removed: a rename
// takes exactly the file that had the name, which an unlink cannot check.
std::filesystem::path AsideName(const std::filesystem::path& path) {
  return path.string() + "." + RandomHex() + ".TMP";
}

// Removes path when it still holds exactly expected: it is moved aside
// first, and put back (never over a newer one) when it changed meanwhile.
// 0 when removed or already gone, EAGAIN when it changed, else the errno
// of the move.
int RemoveIfStill(const std::filesystem::path& path, const std::string& expected) {
  const std::filesystem::path aside = AsideName(path);
  if (const int error = Rename(path, aside); error != 0) return error == ENOENT ? 0 : error;
  const auto now = ReadText(aside);
  if (!now || *now != expected) {
    (void)Link(aside, path);
    (void)::unlink(aside.c_str());
    return EAGAIN;
  }
  (void)::unlink(aside.c_str());
  return 0;
}

}  // namespace

bool IsOwnedHere(uid_t owner, const std::filesystem::path& directory) {
  if (owner == ::geteuid()) return true;
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && info.st_uid == owner;
}

std::string LockHolder::Describe() const {
  char when[32] = "an unknown time";
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm utc{};
  if (time > 0 && ::gmtime_r(&seconds, &utc)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return "process " + std::to_string(pid) + " on host " + host + " since " + when;
}

LockHolder ThisProcess() {
  return {HostName(), BootId(), static_cast<long>(::getpid()), static_cast<std::int64_t>(std::time(nullptr))};
}

std::optional<LockHolder> ReadLockHolder(const std::filesystem::path& path) {
  const auto text = ReadText(path);
  return text ? Parse(*text) : std::nullopt;
}

bool IsStaleHolder(const LockHolder& holder) {
  if (holder.host != HostName()) return false;                             // only its own host can tell
  if (!holder.boot_id.empty() && holder.boot_id != BootId()) return true;  // booted since
  return ::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH;
}

LockFile::Attempt LockFile::TryAcquire(const std::filesystem::path& path, std::optional<LockFile>& lock, mode_t mode,
                                       Holders holders) {
  const auto failed = [](Status status) { return Attempt{LockFileOutcome::Failed, std::nullopt, status}; };
  const LockHolder me = ThisProcess();
  const std::string content = Format(me);
  const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
  const std::string leftover_prefix = path.filename().string() + ".";
  // The whole lock file under a temporary name first, closed before it is
  // linked: a client that holds writes back until the close (NFS) has sent
  // them, so the name never shows an empty file while its holder runs.
  TempFile temp = CreateTempFile(directory, leftover_prefix, ".TMP", mode);
  if (!temp.status) return failed(temp.status);
  struct Unlinked {
    const std::filesystem::path& name;
    ~Unlinked() { (void)::unlink(name.c_str()); }
  } const temporary{temp.path};
  if (const int error = WriteAll(temp.fd.get(), content.data(), content.size())) {
    return failed(Status::Failed("write", error));
  }
  if (!temp.fd.Close()) return failed(Status::Failed("close", errno));
  // The share's clock: the time stamp it gave the file it just made.
  struct stat made {};
  if (::lstat(temp.path.c_str(), &made) != 0) return failed(Status::Failed("stat", errno));

  for (int attempt = 0; attempt < 8; ++attempt) {
    const Claim claim = ClaimName(temp.path, path);
    if (claim.outcome == ClaimOutcome::Claimed) {
      lock.emplace(LockFile(path, me));
      (void)SweepStaleFiles(directory, leftover_prefix, ".TMP");
      return {LockFileOutcome::Acquired, std::nullopt, {}};
    }
    if (claim.outcome == ClaimOutcome::Failed) return failed(claim.status);
    struct stat info {};
    if (holders == Holders::kOwnAccount && ::lstat(path.c_str(), &info) == 0 &&
        !IsOwnedHere(info.st_uid, path.parent_path())) {
      // Planted by another account (a file, a link, anything): nobody of
      // ours holds it. Moved aside and removed, unless it turns out ours.
      const std::filesystem::path aside = AsideName(path);
      if (const int error = Rename(path, aside); error != 0 && error != ENOENT) {
        return failed(Status::Failed("remove a planted lock file", error));
      }
      if (::lstat(aside.c_str(), &info) == 0 && IsOwnedHere(info.st_uid, path.parent_path())) {
        (void)Link(aside, path);
      }
      (void)::unlink(aside.c_str());
      continue;
    }
    const Found found = Examine(path);
    if (found.status.error == ENOENT) continue;  // released meanwhile
    if (!found.status) return {LockFileOutcome::Held, std::nullopt, {}};
    const auto holder = found.text.size() <= kMaxLockFileSize ? Parse(found.text) : std::nullopt;
    if (holder) {
      if (!IsStaleHolder(*holder)) return {LockFileOutcome::Held, holder, {}};
    } else if (made.st_mtime - found.changed <= kUnnamedLockGrace.count()) {
      // Empty or damaged but young: perhaps a holder that writes the
      // lock file in place (an older version) and has not yet written it.
      return {LockFileOutcome::Held, std::nullopt, {}};
    }
    (void)RemoveIfStill(path, found.text);
  }
  return {LockFileOutcome::Held, ReadLockHolder(path), {}};
}

LockFile::LockFile(LockFile&& other) noexcept : path_(std::move(other.path_)), holder_(std::move(other.holder_)) {
  other.path_.clear();
}

LockFile::~LockFile() { Release(); }

void LockFile::Release() {
  if (path_.empty()) return;
  (void)RemoveIfStill(path_, Format(holder_));
  path_.clear();
}

ClearedLock BreakLockFile(const std::filesystem::path& path, bool lock_file_name) {
  ClearedLock cleared;
  const Found found = Examine(path);
  if (!found.status) {
    cleared.status = found.status;
    return cleared;
  }
  cleared.holder = found.text.size() <= kMaxLockFileSize ? Parse(found.text) : std::nullopt;
  if (!cleared.holder && !lock_file_name) {
    cleared.outcome = ClearedLock::Outcome::kNotALockFile;
    return cleared;
  }
  if (const int error = RemoveIfStill(path, found.text)) {
    cleared.status = Status::Failed(error == EAGAIN ? "remove (it changed meanwhile)" : "rename", error);
    return cleared;
  }
  cleared.outcome = ClearedLock::Outcome::kRemoved;
  return cleared;
}

}  // namespace posix
