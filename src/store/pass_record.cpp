/*
 * Converts a PassRecord to and from a flat byte image and takes the file identities stored in it.
 * Encode appends the fields in a fixed order through Writer and ends with a hash of everything
 * before it. Decode checks size, magic, file count and that hash before Reader takes the fields
 * out in the same order. A change to the layout therefore has to be made in Encode, Decode and the
 * size constants together.
 */
#include "store/pass_record.h"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "posix/fd.h"

namespace store {
namespace {

constexpr std::string_view kMagic = "KSTPASS1";
constexpr std::size_t kNameWidth = 16;
// Name, five 64-bit stat fields and the 16-byte hash: 72 bytes per file.
constexpr std::size_t kFileBytes = kNameWidth + 5 * 8 + 16;
// In order: magic, old header, old size, new header, region offset, region length, region hash,
// file count. With 128-byte records that is 308 bytes, so an image with one file takes 308 + 72 +
// 8 = 388.
constexpr std::size_t kFixedBytes = 8 + RecordSize + 8 + RecordSize + 8 + 8 + 16 + 4;

class Writer {
 public:
  void Bytes(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void U64(std::uint64_t value) {
    // The buffer grows first, because EncodeUint64 writes into bytes that must already exist.
    const std::size_t at = out_.size();
    out_.resize(at + 8);
    EncodeUint64(out_, at, value);
  }
  void U32(std::uint32_t value) {
    const std::size_t at = out_.size();
    out_.resize(at + 4);
    EncodeUint32(out_, at, value);
  }
  std::vector<std::uint8_t>& out() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

// Does no bounds checks of its own: Decode has to prove the whole length before the first call. It
// only views the bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void Bytes(std::span<std::uint8_t> into) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), into.size(), into.begin());
    at_ += into.size();
  }
  std::uint64_t U64() {
    const std::uint64_t value = DecodeUint64(bytes_, at_);
    at_ += 8;
    return value;
  }
  std::uint32_t U32() {
    const std::uint32_t value = DecodeUint32(bytes_, at_);
    at_ += 4;
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

// The low half goes first. Stored hashes are compared byte for byte, so this order is part of the
// file format.
Hash HashBytes(std::span<const std::uint8_t> bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  Hash out{};
  std::span<std::uint8_t> view(out);
  EncodeUint64(view, 0, hash.low64);
  EncodeUint64(view, 8, hash.high64);
  return out;
}

// The hash stays zero, so compare the result by SameFile, which ignores it, rather than by ==.
FileIdentity StatIdentity(const struct stat& st) {
  FileIdentity identity;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.mtime_seconds = st.st_mtim.tv_sec;
  identity.mtime_nanoseconds = st.st_mtim.tv_nsec;
  return identity;
}

std::optional<FileIdentity> IdentifyOpenFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  FileIdentity identity = StatIdentity(st);
  // Hashes the whole of a small file, but only the first 65536 bytes of a larger one.
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(identity.size, kIdentityBytes));
  // A file that shrank after the fstat gives a short read and counts as unreadable, so size and
  // hash are not taken from different states.
  if (posix::PReadFull(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return std::nullopt;
  identity.hash = HashBytes(head);
  return identity;
}

std::vector<std::uint8_t> PassRecord::Encode() const {
  Writer w;
  w.Bytes(std::span(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()));
  w.Bytes(old_header);
  w.U64(old_size);
  w.Bytes(new_header);
  w.U64(region_offset);
  w.U64(region_length);
  w.Bytes(region_hash);
  w.U32(static_cast<std::uint32_t>(files.size()));
  for (const File& file : files) {
    // Shorter names are filled up with zero bytes, which Decode uses to find the end; bytes beyond
    // 16 are not stored.
    std::array<std::uint8_t, kNameWidth> name{};
    std::copy_n(file.name.begin(), std::min(file.name.size(), kNameWidth), name.begin());
    w.Bytes(name);
    w.U64(file.identity.device);
    w.U64(file.identity.inode);
    w.U64(file.identity.size);
    w.U64(static_cast<std::uint64_t>(file.identity.mtime_seconds));
    w.U64(static_cast<std::uint64_t>(file.identity.mtime_nanoseconds));
    w.Bytes(file.identity.hash);
  }
  // Must stay the last field: it covers every byte written so far, and Decode looks for it right
  // after the last file entry.
  w.U64(XXH3_64bits(w.out().data(), w.out().size()));
  return std::move(w.out());
}

std::optional<PassRecord> PassRecord::Decode(std::span<const std::uint8_t> bytes) {
  // The minimum size also keeps the subtraction in the count check below from wrapping around.
  if (bytes.size() < kFixedBytes + 8 || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return std::nullopt;
  }
  const std::uint32_t count = DecodeUint32(bytes, kFixedBytes - 4);
  // The count is not yet covered by the hash check, so it is held against the bytes present: 388
  // bytes allow (388 - 308 - 8) / 72 = 1 file.
  if (count > (bytes.size() - kFixedBytes - 8) / kFileBytes) return std::nullopt;
  const std::size_t length = kFixedBytes + count * kFileBytes;
  // Catches a partly written image. Bytes after the hash are ignored.
  if (DecodeUint64(bytes, length) != XXH3_64bits(bytes.data(), length)) return std::nullopt;
  PassRecord record;
  Reader r(bytes.subspan(kMagic.size()));
  r.Bytes(record.old_header);
  record.old_size = r.U64();
  r.Bytes(record.new_header);
  record.region_offset = r.U64();
  record.region_length = r.U64();
  r.Bytes(record.region_hash);
  // The count is known already; this only moves the reader past it.
  r.U32();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, kNameWidth> name{};
    r.Bytes(name);
    File file;
    // A name that fills all 16 bytes has no zero after it; find then returns the end and the full
    // width is used.
    file.name.assign(reinterpret_cast<const char*>(name.data()),
                     static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin()));
    file.identity.device = r.U64();
    file.identity.inode = r.U64();
    file.identity.size = r.U64();
    file.identity.mtime_seconds = static_cast<std::int64_t>(r.U64());
    file.identity.mtime_nanoseconds = static_cast<std::int64_t>(r.U64());
    r.Bytes(file.identity.hash);
    record.files.push_back(std::move(file));
  }
  return record;
}

// The id is used as passed, without the zero padding of PaddedObjectId.
std::string PassRecordFileName(std::string_view own_object_id) { return std::string(own_object_id) + ".JNL"; }

}  // namespace store
