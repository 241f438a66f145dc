#include "net/bindery.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <cerrno>
#include <sstream>
#include <unordered_set>

#include "net/files.h"
#include "net/names.h"
#include "posix/status.h"
#include "posix/lock_file.h"
#include "posix/temp.h"
#include "text/ascii.h"
#include "text/hex_id.h"

namespace net {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "NWEMU-BINDERY 1";
constexpr std::string_view kNextId = "NEXT-ID";

fs::path BinderyPath(const fs::path& server_dir) { return server_dir / "BINDERY"; }
fs::path BinderyLockPath(const fs::path& server_dir) { return server_dir / "BINDERY.LCK"; }
fs::path BinderyHolderPath(const fs::path& server_dir) { return server_dir / "BINDERY.OWN"; }
constexpr std::chrono::seconds kHolderWait{30};

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Waits (up to kHolderWait) for the bindery's lock file and takes it.
Result<std::unique_ptr<posix::LockFile>> HoldBinderyAcrossMachines(const fs::path& server_dir) {
  const fs::path path = BinderyHolderPath(server_dir);
  const auto deadline = std::chrono::steady_clock::now() + kHolderWait;
  for (;;) {
    std::optional<posix::LockFile> lock;
    const auto attempt = posix::LockFile::TryAcquire(path, lock, 0644);
    if (attempt.outcome == posix::LockFileOutcome::Acquired) {
      return std::make_unique<posix::LockFile>(std::move(*lock));
    }
    if (attempt.outcome == posix::LockFileOutcome::Failed) {
      return FileError("lock", path, attempt.status);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"The bindery is being changed by " +
                   (attempt.holder ? attempt.holder->Describe() : std::string("another program")) +
                   "; if that program is gone, clear its lock with: nwemu unlock " + path.string()};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

BinderyEntry* BinderyFile::Find(std::string_view name, std::uint16_t type) {
  const std::string upper = text::UpperAscii(name);
  for (auto& object : objects) {
    if (object.type == type && object.name == upper) return &object;
  }
  return nullptr;
}

const BinderyEntry* BinderyFile::Find(std::string_view name, std::uint16_t type) const {
  return const_cast<BinderyFile*>(this)->Find(name, type);
}

const BinderyEntry* BinderyFile::FindId(ObjectId id) const {
  for (const auto& object : objects) {
    if (object.id == id) return &object;
  }
  return nullptr;
}

Result<BinderyFile> ParseBindery(std::string_view text) {
  BinderyFile bindery;
  std::size_t line_number = 0;
  bool seen_magic = false;
  bool seen_next = false;
  std::unordered_set<ObjectId> ids;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto damaged = [&](std::string_view why) {
      return Error{"The bindery is damaged at line " + std::to_string(line_number) + ": " + std::string(why)};
    };
    if (!seen_magic) {
      if (line != kMagic) return damaged("not a bindery file");
      seen_magic = true;
      continue;
    }
    const auto words = Words(line);
    if (words.empty()) continue;  // blanks only
    if (words[0] == kNextId) {
      if (words.size() != 2) return damaged("bad NEXT-ID line");
      const auto next = text::ParseHexId(words[1]);
      if (!next) return damaged("bad NEXT-ID value");
      bindery.next_id = *next;
      seen_next = true;
      continue;
    }
    if (words.size() < 3) return damaged("an object needs an id, a type and a name");
    const auto id = text::ParseHexId(words[0]);
    const auto type = text::ParseHexId(words[1]);
    if (!id || !type || *type > 0xFFFF) return damaged("bad id or type");
    BinderyEntry entry;
    entry.id = *id;
    entry.type = static_cast<std::uint16_t>(*type);
    entry.name = std::string(words[2]);
    if (auto checked = CheckName(entry.name, "object name"); !checked) {
      return damaged(checked.error());
    }
    for (std::size_t i = 3; i < words.size(); ++i) {
      const auto member = text::ParseHexId(words[i]);
      if (!member) return damaged("bad member id " + std::string(words[i]));
      entry.members.push_back(*member);
    }
    if (!ids.insert(entry.id).second) {
      return damaged("object id " + text::HexId(entry.id) + " twice");
    }
    bindery.objects.push_back(std::move(entry));
  }
  if (!seen_magic) return Error{"The bindery is empty or not a bindery file."};
  if (!seen_next) return Error{"The bindery is damaged: no NEXT-ID line."};
  std::sort(bindery.objects.begin(), bindery.objects.end(),
            [](const BinderyEntry& a, const BinderyEntry& b) { return a.id < b.id; });
  return bindery;
}

std::string FormatBindery(const BinderyFile& bindery) {
  std::string text(kMagic);
  text += '\n';
  text += std::string(kNextId) + " " + text::HexId8(bindery.next_id) + "\n";
  std::vector<const BinderyEntry*> sorted;
  for (const auto& object : bindery.objects) sorted.push_back(&object);
  std::sort(sorted.begin(), sorted.end(), [](const BinderyEntry* a, const BinderyEntry* b) { return a->id < b->id; });
  for (const auto* object : sorted) {
    char type[5];
    std::snprintf(type, sizeof type, "%04X", static_cast<unsigned>(object->type));
    text += text::HexId8(object->id) + " " + type + " " + object->name;
    for (ObjectId member : object->members) text += " " + text::HexId8(member);
    text += '\n';
  }
  return text;
}

Result<BinderyFile> LoadBindery(const fs::path& server_dir) {
  auto text = ReadWholeFile(BinderyPath(server_dir));
  if (!text) return Error{text.error()};
  return ParseBindery(text.value());
}

std::shared_ptr<const BinderyFile> BinderyCache::Load(const fs::path& server_dir, std::string* error) {
  struct stat info {};
  if (::stat(BinderyPath(server_dir).c_str(), &info) != 0) {
    if (error) *error = "Cannot read " + BinderyPath(server_dir).string() + ": " + posix::ErrorText(errno);
    return nullptr;
  }
  const Identity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                          static_cast<std::uint64_t>(info.st_size),
                          info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                          info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
  if (bindery_ && server_dir == server_dir_ && identity == identity_) return bindery_;
  auto loaded = LoadBindery(server_dir);
  if (!loaded) {
    if (error) *error = loaded.error();
    return nullptr;
  }
  server_dir_ = server_dir;
  identity_ = identity;
  bindery_ = std::make_shared<const BinderyFile>(std::move(loaded.value()));
  return bindery_;
}

Outcome WriteBindery(const fs::path& server_dir, const BinderyFile& bindery) {
  return ReplaceFile(BinderyPath(server_dir), FormatBindery(bindery), kSharedFileMode);
}

Outcome UpdateBindery(const fs::path& server_dir, const std::function<Outcome(BinderyFile&)>& change) {
  auto lock = FileLock::Acquire(BinderyLockPath(server_dir));
  if (!lock) return Error{lock.error()};
  // Writers on other machines may not see that lock (a network file system
  // that does not carry locks between clients): the holder file they do see.
  auto holder = HoldBinderyAcrossMachines(server_dir);
  if (!holder) return Error{holder.error()};
  // Replacements a crashed writer left behind (BINDERY.<random>.TMP).
  posix::SweepStaleFiles(server_dir, "BINDERY.", ".TMP");
  auto bindery = LoadBindery(server_dir);
  if (!bindery) return Error{bindery.error()};
  if (auto changed = change(bindery.value()); !changed) return changed;
  return WriteBindery(server_dir, bindery.value());
}

}  // namespace net
