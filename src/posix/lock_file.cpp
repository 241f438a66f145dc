#include "posix/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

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

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  Opened opened = OpenRegular(path, O_RDONLY);
  if (!opened.status) return std::nullopt;
  std::string text(kMaxLockFileSize, '\0');
  const ssize_t got = PReadFull(opened.fd.get(), text.data(), text.size(), 0);
  if (got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// A fresh name beside path to move it to before it is removed: a rename
// takes exactly the file that had the name, which an unlink cannot check.
std::filesystem::path AsideName(const std::filesystem::path& path) {
  return path.string() + "." + RandomHex() + ".TMP";
}

// Removes path when it still holds exactly expected: it is moved aside
// first, and put back (never over a newer one) when it changed meanwhile.
// True when removed or already gone.
bool RemoveIfStill(const std::filesystem::path& path, const std::string& expected) {
  const std::filesystem::path aside = AsideName(path);
  if (const int error = Rename(path, aside); error != 0) return error == ENOENT;
  const auto now = ReadText(aside);
  if (!now || *now != expected) {
    (void)Link(aside, path);
    (void)::unlink(aside.c_str());
    return false;
  }
  (void)::unlink(aside.c_str());
  return true;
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
                                       Holders holders, Durability durability) {
  const LockHolder me = ThisProcess();
  const std::string content = Format(me);
  for (int attempt = 0; attempt < 8; ++attempt) {
    Opened created = OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (created.status) {
      Status failed;
      if (const int error = WriteAll(created.fd.get(), content.data(), content.size())) {
        failed = Status::Failed("write", error);
      } else if (durability == Durability::kNow) {
        if (const int synced = SyncFile(created.fd.get())) failed = Status::Failed("fsync", synced);
      }
      if (!failed) {
        (void)::unlink(path.c_str());
        return {LockFileOutcome::Failed, std::nullopt, failed};
      }
      lock.emplace(LockFile(path, me, durability == Durability::kLater ? std::move(created.fd) : UniqueFd()));
      return {LockFileOutcome::Acquired, std::nullopt, {}};
    }
    if (created.status.error != EEXIST) return {LockFileOutcome::Failed, std::nullopt, created.status};
    struct stat info {};
    if (holders == Holders::kOwnAccount && ::lstat(path.c_str(), &info) == 0 &&
        !IsOwnedHere(info.st_uid, path.parent_path())) {
      // Planted by another account (a file, a link, anything): nobody of
      // ours holds it. Moved aside and removed, unless it turns out ours.
      const std::filesystem::path aside = AsideName(path);
      if (const int error = Rename(path, aside); error != 0 && error != ENOENT) {
        return {LockFileOutcome::Failed, std::nullopt, Status::Failed("remove a planted lock file", error)};
      }
      if (::lstat(aside.c_str(), &info) == 0 && IsOwnedHere(info.st_uid, path.parent_path())) {
        (void)Link(aside, path);
      }
      (void)::unlink(aside.c_str());
      continue;
    }
    const auto text = ReadText(path);
    if (!text) continue;  // released meanwhile
    const auto holder = Parse(*text);
    // A lock file being written, or damaged: held, until an administrator clears it.
    if (!holder || !IsStaleHolder(*holder)) return {LockFileOutcome::Held, holder, {}};
    (void)RemoveIfStill(path, *text);
  }
  return {LockFileOutcome::Held, ReadLockHolder(path), {}};
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)), holder_(std::move(other.holder_)), unsynced_(std::move(other.unsynced_)) {
  other.path_.clear();
}

Status LockFile::Sync() {
  if (!unsynced_.ok()) return {};
  const int synced = SyncFile(unsynced_.get());
  unsynced_ = UniqueFd();
  return synced == 0 ? Status{} : Status::Failed("fsync", synced);
}

LockFile::~LockFile() { Release(); }

void LockFile::Release() {
  unsynced_ = UniqueFd();
  if (path_.empty()) return;
  (void)RemoveIfStill(path_, Format(holder_));
  path_.clear();
}

std::optional<LockHolder> BreakLockFile(const std::filesystem::path& path, Status& status) {
  status = {};
  auto holder = ReadLockHolder(path);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) status = Status::Failed("unlink", errno);
  return holder;
}

}  // namespace posix
