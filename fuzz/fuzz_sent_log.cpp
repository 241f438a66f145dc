// Any byte string as a sent log (<id>.SNT in the sender's mail directory, a
// drop box other accounts can write into): the decode stops at the first
// damaged record, and what it returns encodes back to exactly the bytes it
// read, which decode to the same records. The input is tried once as it
// stands and once with the header and the record checksums it needs put
// in, so that the payloads behind the checksums are fuzzed too.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "mail/delivery.h"
#include "mail/sent_log.h"

namespace {

constexpr std::size_t kHeader = 12;

std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

void SetU32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Check(std::string_view bytes) {
  const mail::DecodedSentLog log = mail::DecodeSentLog(bytes);
  if (!log.valid_header) {
    fuzz::Require(log.records.empty() && log.good_length == 0);
    return;
  }
  fuzz::Require(log.good_length >= kHeader && log.good_length <= bytes.size());
  // Each record takes its 8-byte head and at least 19 bytes of payload.
  fuzz::Require(log.records.size() <= (log.good_length - kHeader) / 27);
  for (const auto& record : log.records) {
    fuzz::Require(record.comment.size() <= 255);
    for (const auto& copy : record.copies) {
      fuzz::Require(copy.slot >= 0 && copy.slot < mail::kSlotCount);
      fuzz::Require(copy.name.size() <= 255 && copy.object_id.size() <= 255);
    }
  }
  const std::string encoded = mail::EncodeSentLog(log.next_number, log.records);
  fuzz::Require(encoded == bytes.substr(0, log.good_length));
  const mail::DecodedSentLog again = mail::DecodeSentLog(encoded);
  fuzz::Require(again.valid_header && again.next_number == log.next_number && again.good_length == log.good_length &&
                again.records.size() == log.records.size());
  fuzz::Require(mail::EncodeSentLog(again.next_number, again.records) == encoded);
  // Nothing after the first damaged record is read: the rest under a fresh
  // header yields no record either.
  const std::string rest = encoded.substr(0, kHeader) + std::string(bytes.substr(log.good_length));
  fuzz::Require(mail::DecodeSentLog(rest).records.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  Check(bytes);
  if (size < kHeader) return 0;
  // The same bytes as a log of version 1 whose records fit and carry their
  // checksums.
  std::string fixed(bytes);
  std::copy_n("KSNT\x01\x00\x00\x00", 8, fixed.begin());
  for (std::size_t at = kHeader; fixed.size() - at >= 8;) {
    const std::size_t room = fixed.size() - at - 8;
    const std::size_t length = std::min<std::size_t>(GetU32(fixed, at), room);
    SetU32(fixed, at, static_cast<std::uint32_t>(length));
    SetU32(fixed, at + 4, XXH32(fixed.data() + at + 8, length, 0));
    at += 8 + length;
  }
  Check(fixed);
  return 0;
}
