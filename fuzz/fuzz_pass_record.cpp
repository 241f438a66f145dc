// Any byte string as the record of a reading pass (<id>.JNL beside the
// mailbox on the share): a record is accepted only whole, its file list is
// bounded by the input, and what decodes encodes to bytes that decode to
// the same record; the encoding cut by one byte (a torn write) is refused.
// The input is tried once as it stands and once with the checksum it
// needs put in, so that the fields behind the checksum are fuzzed too.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_util.h"
#include "store/codec.h"
#include "store/pass_record.h"

namespace {

// The layout: magic, two headers with the sizes and the region, the file
// count, 72 bytes per file, the XXH3 of all that.
constexpr std::size_t kFixedBytes = 8 + store::RecordSize + 8 + store::RecordSize + 8 + 8 + 16 + 4;
constexpr std::size_t kFileBytes = 16 + 5 * 8 + 16;

bool Same(const store::PassRecord& a, const store::PassRecord& b) {
  if (a.old_header != b.old_header || a.old_size != b.old_size || a.new_header != b.new_header ||
      a.region_offset != b.region_offset || a.region_length != b.region_length || a.region_hash != b.region_hash ||
      a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (a.files[i].name != b.files[i].name || !(a.files[i].identity == b.files[i].identity)) return false;
  }
  return true;
}

// Checks what Decode promises; whether it accepted the bytes.
bool Check(std::span<const std::uint8_t> input) {
  const auto record = store::PassRecord::Decode(input);
  if (!record) return false;
  fuzz::Require(kFixedBytes + record->files.size() * kFileBytes + 8 <= input.size());
  for (const auto& file : record->files) {
    // Names of files in the mailbox's directory: short, never with a NUL.
    fuzz::Require(file.name.size() <= 16 && file.name.find('\0') == std::string::npos);
  }
  const std::vector<std::uint8_t> bytes = record->Encode();
  fuzz::Require(bytes.size() <= input.size());
  const auto again = store::PassRecord::Decode(bytes);
  fuzz::Require(again && Same(*again, *record));
  fuzz::Require(!store::PassRecord::Decode(std::span(bytes).first(bytes.size() - 1)));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(std::span(data, size));
  // The same bytes with the magic and the checksum they lack and the file
  // count brought within what they hold: a record that must be accepted.
  if (size < kFixedBytes) return 0;
  std::vector<std::uint8_t> fixed(data, data + size);
  std::copy_n("KSTPASS1", 8, fixed.begin());
  const auto count = static_cast<std::uint32_t>(store::DecodeUint32(fixed, kFixedBytes - 4) %
                                                ((size - kFixedBytes) / kFileBytes + 1));
  store::EncodeUint32(fixed, kFixedBytes - 4, count);
  const std::size_t length = kFixedBytes + count * kFileBytes;
  fixed.resize(length + 8);
  store::EncodeUint64(fixed, length, XXH3_64bits(fixed.data(), length));
  fuzz::Require(Check(fixed));
  return 0;
}
