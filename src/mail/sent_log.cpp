#include "mail/sent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/server_rights.h"
#include "posix/claim.h"
#include "posix/open.h"
#include "posix/replace.h"
#include "posix/temp.h"
#include "text/hex_id.h"

namespace mail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "KSNT";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kRecordHeaderSize = 8;
// Far above what 100 slots in each of the server's directories can leave.
constexpr std::size_t kMaxLogSize = 64 * 1024 * 1024;
constexpr std::size_t kHashBlock = 1 << 20;

void PutU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
void PutU16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutText(std::string& out, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  PutU8(out, static_cast<std::uint8_t>(n));
  out.append(text.substr(0, n));
}

// Reads fields off a payload; any read past its end marks it failed.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == bytes_.size(); }
  std::uint64_t Number(int width) {
    if (!Have(static_cast<std::size_t>(width))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += static_cast<std::size_t>(width);
    return v;
  }
  std::string Text() {
    const auto n = static_cast<std::size_t>(Number(1));
    if (!Have(n)) return {};
    std::string text(bytes_.substr(at_, n));
    at_ += n;
    return text;
  }

 private:
  bool Have(std::size_t n) {
    if (ok_ && bytes_.size() - at_ >= n) return true;
    ok_ = false;
    return false;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

bool DecodeRecord(std::string_view payload, SentRecord& record) {
  Reader in(payload);
  record.number = static_cast<std::uint32_t>(in.Number(4));
  record.tag = in.Number(8);
  record.date_stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Number(4)));
  record.comment = in.Text();
  const auto count = static_cast<std::size_t>(in.Number(2));
  for (std::size_t i = 0; i < count && in.ok(); ++i) {
    SentCopy copy;
    copy.name = in.Text();
    copy.object_id = in.Text();
    copy.slot = static_cast<int>(in.Number(1));
    copy.device = in.Number(8);
    copy.inode = in.Number(8);
    copy.size = in.Number(8);
    copy.hash = in.Number(8);
    if (copy.slot >= kSlotCount) return false;
    record.copies.push_back(std::move(copy));
  }
  return in.ok() && in.done();
}

std::uint32_t NextNumber(const DecodedSentLog& log) {
  std::uint32_t next = std::max<std::uint32_t>(log.next_number, 1);
  for (const SentRecord& record : log.records) next = std::max(next, record.number + 1);
  return next;
}

// Whether the file at fd was read since it was last written, as far as the
// file system keeps access times.
bool MaybeSeen(int fd, const struct stat& st) {
  struct statvfs volume {};
  if (::fstatvfs(fd, &volume) != 0 || (volume.f_flag & ST_NOATIME) != 0) return true;
  if (st.st_atim.tv_sec != st.st_mtim.tv_sec) return st.st_atim.tv_sec > st.st_mtim.tv_sec;
  return st.st_atim.tv_nsec > st.st_mtim.tv_nsec;
}

bool SameFile(const struct stat& st, const SentCopy& copy) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == copy.device &&
         static_cast<std::uint64_t>(st.st_ino) == copy.inode && static_cast<std::uint64_t>(st.st_size) == copy.size;
}

// What a private name holds once it has been checked and settled.
enum class Settled { Ours, PutBack, Failed };

// The file under `held` (a private name): removed when it is the copy,
// linked back to a free slot otherwise. seen tells whether it had been read.
Settled Settle(const fs::path& directory, const fs::path& held, const SentCopy& copy, bool& seen,
               posix::Status& status) {
  posix::Opened opened = posix::OpenRegular(held, O_RDONLY);
  const struct stat& st = opened.info;
  bool ours = opened.status.ok() && SameFile(st, copy);
  if (ours) {
    seen = MaybeSeen(opened.fd.get(), st);
    const FileHash hashed = HashFile(opened.fd.get());
    ours = hashed.status.ok() && hashed.hash == copy.hash && hashed.size == copy.size;
  }
  if (ours) {
    if (::unlink(held.c_str()) != 0) {
      status = posix::Status::Failed("unlink", errno);
      return Settled::Failed;
    }
    // The removal is durable with the directory, or the transaction that
    // the file's own sync commits where the directory cannot be opened.
    if (const int error = posix::SyncNewName(directory, opened.fd.get())) {
      status = posix::Status::Failed("fsync", error);
      return Settled::Failed;
    }
    return Settled::Ours;
  }
  // Another message took the slot name after ours was taken: it goes back.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const posix::Claim claim = posix::ClaimName(held, directory / SlotFileName(slot));
    if (claim.outcome == posix::ClaimOutcome::Taken) continue;
    if (claim.outcome == posix::ClaimOutcome::Failed) {
      status = claim.status;
      return Settled::Failed;
    }
    // A file this account may not read cannot be synced through; its
    // names then become durable with the directory's next commit.
    const int error = opened.status.ok() ? posix::SyncNewName(directory, opened.fd.get()) : 0;
    if (error != 0) {
      status = posix::Status::Failed("fsync", error);
      return Settled::Failed;
    }
    if (::unlink(held.c_str()) != 0) status = posix::Status::Failed("unlink", errno);
    return status.ok() ? Settled::PutBack : Settled::Failed;
  }
  status = posix::Status::Failed("link", ENOSPC);  // all 100 slots taken meanwhile
  return Settled::Failed;
}

}  // namespace

std::string EncodeSentRecord(const SentRecord& record) {
  std::string payload;
  PutU32(payload, record.number);
  PutU64(payload, record.tag);
  PutU32(payload, static_cast<std::uint32_t>(record.date_stamp));
  PutText(payload, record.comment);
  const std::size_t count = std::min<std::size_t>(record.copies.size(), 0xFFFF);
  PutU16(payload, static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const SentCopy& copy = record.copies[i];
    PutText(payload, copy.name);
    PutText(payload, copy.object_id);
    PutU8(payload, static_cast<std::uint8_t>(copy.slot));
    PutU64(payload, copy.device);
    PutU64(payload, copy.inode);
    PutU64(payload, copy.size);
    PutU64(payload, copy.hash);
  }
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  PutU32(out, XXH32(payload.data(), payload.size(), 0));
  out += payload;
  return out;
}

std::string EncodeSentLog(std::uint32_t next_number, std::span<const SentRecord> records) {
  std::string out(kMagic);
  PutU32(out, kVersion);
  PutU32(out, next_number);
  for (const SentRecord& record : records) out += EncodeSentRecord(record);
  return out;
}

DecodedSentLog DecodeSentLog(std::string_view bytes) {
  DecodedSentLog log;
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != kMagic) return log;
  Reader header(bytes.substr(4, 8));
  if (header.Number(4) != kVersion) return log;
  log.valid_header = true;
  log.next_number = static_cast<std::uint32_t>(header.Number(4));
  std::size_t at = kHeaderSize;
  log.good_length = at;
  while (bytes.size() - at >= kRecordHeaderSize) {
    Reader head(bytes.substr(at, kRecordHeaderSize));
    const auto length = static_cast<std::size_t>(head.Number(4));
    const auto checksum = static_cast<std::uint32_t>(head.Number(4));
    if (bytes.size() - at - kRecordHeaderSize < length) break;
    const std::string_view payload = bytes.substr(at + kRecordHeaderSize, length);
    if (XXH32(payload.data(), payload.size(), 0) != checksum) break;
    SentRecord record;
    if (!DecodeRecord(payload, record)) break;
    log.records.push_back(std::move(record));
    at += kRecordHeaderSize + length;
    log.good_length = at;
  }
  return log;
}

FileHash HashFile(int fd) {
  FileHash out;
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) {
    out.status = posix::Status::Failed("hash", ENOMEM);
    return out;
  }
  XXH3_64bits_reset(state);
  std::string buffer(kHashBlock, '\0');
  for (;;) {
    const ssize_t got = posix::PReadFull(fd, buffer.data(), buffer.size(), static_cast<off_t>(out.size));
    if (got < 0) {
      out.status = posix::Status::Failed("read", errno);
      break;
    }
    if (got == 0) break;
    XXH3_64bits_update(state, buffer.data(), static_cast<std::size_t>(got));
    out.size += static_cast<std::uint64_t>(got);
  }
  out.hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return out;
}

SentLog SentLog::Open(const fs::path& path, bool create) {
  SentLog log;
  log.outcome_ = Outcome::Failed;
  log.path_ = path;
  posix::Opened opened = posix::OpenRegular(path, O_RDWR);
  if (opened.status.error == ENOENT && create) {
    opened = posix::OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (opened.status.ok()) {
      log.created_ = true;
      // Whatever the umask: the user's alone.
      if (::fchmod(opened.fd.get(), 0600) != 0) opened.status = posix::Status::Failed("fchmod", errno);
    }
  }
  if (opened.status.error == ENOENT && !create) {
    log.outcome_ = Outcome::Missing;
    return log;
  }
  if (opened.status.error == posix::kNotRegularFile || opened.status.error == EACCES || opened.status.error == EPERM) {
    log.outcome_ = Outcome::Refused;
    log.refusal_ = opened.status.error == posix::kNotRegularFile ? "it is not a regular file"
                                                                 : "this account may not open it";
    return log;
  }
  if (!opened.status) {
    log.status_ = opened.status;
    return log;
  }
  for (;;) {
    if (const int error = posix::LockWholeFile(opened.fd.get(), posix::LockKind::Exclusive, posix::LockWait::Yes)) {
      log.status_ = posix::Status::Failed("lock", error);
      return log;
    }
    // A writer that replaced the log while we waited: the lock guards the old one.
    if (posix::IsFileAtPath(opened.fd.get(), path)) break;
    opened = posix::OpenRegular(path, O_RDWR);
    if (!opened.status) {
      log.status_ = opened.status;
      return log;
    }
  }
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) {
    log.status_ = posix::Status::Failed("fstat", errno);
    return log;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600 || st.st_nlink != 1) {
    log.outcome_ = Outcome::Refused;
    log.refusal_ = st.st_uid != ::geteuid() ? "it belongs to another account"
                   : st.st_nlink != 1       ? "it has other names"
                                            : "its mode is " + net::ModeText(st.st_mode) + ", not 0600";
    return log;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLogSize) {
    log.status_ = posix::Status::Failed("read", EFBIG);
    return log;
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t got = posix::PReadFull(opened.fd.get(), bytes.data(), bytes.size(), 0);
  if (got < 0) {
    log.status_ = posix::Status::Failed("read", errno);
    return log;
  }
  bytes.resize(static_cast<std::size_t>(got));
  log.decoded_ = DecodeSentLog(bytes);
  // Kept when records go, so that no number is given twice.
  log.decoded_.next_number = NextNumber(log.decoded_);
  log.size_ = bytes.size();
  log.fd_ = std::move(opened.fd);
  log.outcome_ = Outcome::Open;
  return log;
}

posix::Status SentLog::Append(SentRecord& record) {
  record.number = NextNumber(decoded_);
  std::string bytes;
  std::uint64_t at = decoded_.good_length;
  if (!decoded_.valid_header) {
    // New, or nothing readable: start over.
    bytes = EncodeSentLog(record.number, {});
    at = 0;
  }
  bytes += EncodeSentRecord(record);
  if (at != size_) {
    if (const int error = posix::Truncate(fd_.get(), static_cast<off_t>(at))) {
      return posix::Status::Failed("ftruncate", error);
    }
  }
  if (const int error = posix::PWriteAll(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at))) {
    return posix::Status::Failed("write", error);
  }
  ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!decoded_.valid_header) {
    decoded_ = DecodedSentLog{true, record.number, {}, 0};
  }
  decoded_.records.push_back(record);
  decoded_.next_number = record.number + 1;
  decoded_.good_length = at + bytes.size();
  size_ = decoded_.good_length;
  return {};
}

posix::Status SentLog::Sync() {
  if (const int error = posix::SyncFile(fd_.get())) return posix::Status::Failed("fsync", error);
  if (created_) {
    if (const int error = posix::SyncNewName(path_.parent_path(), fd_.get())) {
      return posix::Status::Failed("fsync of the directory", error);
    }
    created_ = false;
  }
  return {};
}

posix::Status SentLog::Rewrite() {
  decoded_.next_number = NextNumber(decoded_);
  const std::string bytes = EncodeSentLog(decoded_.next_number, decoded_.records);
  // What a rewrite cut short by a crash left beside the log.
  posix::SweepStaleFiles(path_.parent_path(), path_.filename().string() + ".", ".TMP");
  posix::Replacement replacement = posix::Replacement::Create(path_, 0600);
  if (!replacement.status()) return replacement.status();
  if (const int error = posix::WriteAll(replacement.fd(), bytes.data(), bytes.size())) {
    return posix::Status::Failed("write", error);
  }
  // Locked before it takes the name: a writer waiting on the old file finds
  // the new one held.
  if (const int error = posix::LockWholeFile(replacement.fd(), posix::LockKind::Exclusive, posix::LockWait::No)) {
    return posix::Status::Failed("lock", error);
  }
  const posix::Replacement::Committed committed = replacement.Commit();
  if (committed.renamed) {
    fd_ = replacement.TakeFd();
    const std::uint32_t next = decoded_.next_number;
    decoded_ = DecodeSentLog(bytes);
    decoded_.next_number = next;
    size_ = bytes.size();
  }
  return committed.status;
}

net::ResolvedPath SentLogPath(const Identity& user) {
  return user.ResolveInMailDir(user.OwnObjectId + std::string(kSentLogSuffix));
}

std::string SentLogTrouble(const SentLog& log) {
  if (log.outcome() == SentLog::Outcome::Refused) {
    return "the sent log " + log.path().string() + " is refused: " + log.refusal() +
           " (it must be this account's own file with mode 0600)";
  }
  return "cannot use the sent log " + log.path().string() + ": " + log.status().Describe();
}

SentLogRecorder::SentLogRecorder(const Identity& sender, std::string comment, std::int32_t date_stamp)
    : sender_(sender), comment_(std::move(comment)), date_stamp_(date_stamp) {}

void SentLogRecorder::Claimed(int source_fd, std::span<const ClaimedCopy> copies) {
  if (copies.empty()) return;
  const net::ResolvedPath path = SentLogPath(sender_);
  if (!path.ok) {
    status_ = posix::Status::Failed("resolve", ENOENT);
    trouble_ = "cannot find the sent log: " + path.error;
    return;
  }
  log_ = SentLog::Open(path.host_path, true);
  if (!log_.is_open()) {
    status_ = log_.status().ok() ? posix::Status::Failed("open", EACCES) : log_.status();
    trouble_ = SentLogTrouble(log_);
    return;
  }
  // Every copy is the same bytes: one hash for the send.
  const FileHash hashed = HashFile(source_fd);
  if (!hashed.status) {
    status_ = hashed.status;
    trouble_ = "cannot read the outgoing file for the sent log: " + hashed.status.Describe();
    return;
  }
  // Housekeeping before the log grows on: copies no longer waiting go.
  if (log_.size() > kSentLogPruneSize) {
    std::vector<SentRecord>& records = log_.records();
    for (SentRecord& record : records) {
      std::erase_if(record.copies,
                    [&](const SentCopy& copy) { return !IsWaiting(CopyDirectory(sender_, copy), copy); });
    }
    std::erase_if(records, [](const SentRecord& record) { return record.copies.empty(); });
    (void)log_.Rewrite();
  }
  SentRecord record;
  const std::string tag = posix::RandomHex();
  record.tag = std::stoull(tag, nullptr, 16);
  record.date_stamp = date_stamp_;
  record.comment = comment_;
  for (const ClaimedCopy& claimed : copies) {
    record.copies.push_back({claimed.recipient->name, claimed.recipient->object_id, claimed.slot, claimed.device,
                             claimed.inode, claimed.size, hashed.hash});
  }
  status_ = log_.Append(record);
  if (!status_) {
    trouble_ = "cannot write the sent log: " + status_.Describe();
    return;
  }
  appended_ = true;
}

void SentLogRecorder::Synced() {
  if (!appended_) return;
  status_ = log_.Sync();
  if (!status_) trouble_ = "cannot write the sent log: " + status_.Describe();
  log_.Close();
}

fs::path CopyDirectory(const Identity& user, const SentCopy& copy) {
  const net::ResolvedPath directory = ResolveMailDirectoryOf(user, copy.object_id);
  return directory.ok ? fs::path(directory.host_path) : fs::path();
}

bool IsWaiting(const fs::path& directory, const SentCopy& copy) {
  if (directory.empty()) return false;
  struct stat st {};
  return ::lstat((directory / SlotFileName(copy.slot)).c_str(), &st) == 0 && SameFile(st, copy);
}

std::string RecallName(const SentRecord& record) {
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llX", static_cast<unsigned long long>(record.tag));
  return std::string(kRecallPrefix) + tag + std::string(kRecallSuffix);
}

bool SettleLeftover(const fs::path& directory, const SentRecord& record, const SentCopy& copy) {
  if (directory.empty()) return true;
  const fs::path held = directory / RecallName(record);
  struct stat st {};
  if (::lstat(held.c_str(), &st) != 0) return errno == ENOENT;
  bool seen = false;
  posix::Status status;
  return Settle(directory, held, copy, seen, status) != Settled::Failed;
}

CopyRecall RecallCopy(const fs::path& directory, const SentRecord& record, const SentCopy& copy) {
  CopyRecall out;
  if (directory.empty()) {
    out.status = posix::Status::Failed("resolve", ENOENT);
    return out;
  }
  const fs::path held = directory / RecallName(record);
  if (!SettleLeftover(directory, record, copy)) {
    out.status = posix::Status::Failed("settling an earlier recall", EIO);
    return out;
  }
  // Only what looks like the copy is moved: a message that reused the slot
  // name is never hidden, unless it arrives between this look and the rename.
  const fs::path slot = directory / SlotFileName(copy.slot);
  struct stat st {};
  if (::lstat(slot.c_str(), &st) != 0 || !SameFile(st, copy)) {
    out.outcome = RecallOutcome::AlreadyTaken;
    return out;
  }
  if (const int error = posix::Rename(slot, held)) {
    // In a sticky drop box only a file's owner moves it: a file of another
    // account under the name (its inode number may be the one ours had) is
    // not ours.
    struct stat now {};
    const bool foreign = (error == EPERM || error == EACCES) && ::lstat(slot.c_str(), &now) == 0 &&
                         now.st_uid != ::geteuid();
    if (error == ENOENT || foreign) {
      out.outcome = RecallOutcome::AlreadyTaken;
    } else {
      out.status = posix::Status::Failed("rename", error);
    }
    return out;
  }
  bool seen = false;
  switch (Settle(directory, held, copy, seen, out.status)) {
    case Settled::Ours:
      out.outcome = seen ? RecallOutcome::RecalledMaybeSeen : RecallOutcome::Recalled;
      break;
    case Settled::PutBack:
      out.outcome = RecallOutcome::AlreadyTaken;
      break;
    case Settled::Failed:
      out.outcome = RecallOutcome::Failed;
      break;
  }
  return out;
}

namespace {

// Keeps the records of which some copy waits; rewrites the log when any go.
posix::Status DropFinished(SentLog& log, const std::vector<std::vector<bool>>& waiting) {
  std::vector<SentRecord>& records = log.records();
  std::vector<SentRecord> kept;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (std::find(waiting[i].begin(), waiting[i].end(), true) != waiting[i].end()) kept.push_back(records[i]);
  }
  if (kept.size() == records.size()) return {};
  records = std::move(kept);
  return log.Rewrite();
}

}  // namespace

SentScan ScanSent(const Identity& user, SentLog& log) {
  SentScan scan;
  std::vector<std::vector<bool>> waiting;
  for (const SentRecord& record : log.records()) {
    std::vector<bool>& states = waiting.emplace_back();
    for (const SentCopy& copy : record.copies) {
      const fs::path directory = CopyDirectory(user, copy);
      if (!SettleLeftover(directory, record, copy)) scan.unsettled = true;
      states.push_back(IsWaiting(directory, copy));
    }
    if (std::find(states.begin(), states.end(), true) != states.end()) scan.messages.push_back({record, states});
  }
  scan.log_status = DropFinished(log, waiting);
  return scan;
}

SentRecall RecallSent(const Identity& user, SentLog& log, std::uint32_t number) {
  SentRecall out;
  std::vector<std::vector<bool>> waiting;
  for (const SentRecord& record : log.records()) {
    std::vector<bool>& states = waiting.emplace_back();
    for (const SentCopy& copy : record.copies) {
      const fs::path directory = CopyDirectory(user, copy);
      if (record.number != number) {
        states.push_back(IsWaiting(directory, copy));
        continue;
      }
      if (!out.found) out.record = record;
      out.found = true;
      const CopyRecall recalled = RecallCopy(directory, record, copy);
      out.copies.push_back(recalled);
      states.push_back(recalled.outcome == RecallOutcome::Failed && IsWaiting(directory, copy));
    }
  }
  if (out.found) out.log_status = DropFinished(log, waiting);
  return out;
}

}  // namespace mail
