// Writes the seed corpus of the pass record and sent log fuzzers with the
// real encoders: a few whole files, a torn one and a damaged one.
// Usage: log_corpus_gen DIR (DIR/pass_record, DIR/sent_log).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "mail/sent_log.h"
#include "store/pass_record.h"

namespace fs = std::filesystem;

namespace {

bool Save(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string_view Text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

store::PassRecord TwoFiles() {
  store::PassRecord record;
  record.old_header.fill(0x20);
  record.old_size = 512;
  record.new_header.fill(0x21);
  record.region_offset = 512;
  record.region_length = 1024;
  record.region_hash = store::HashBytes(std::vector<std::uint8_t>(1024, 'x'));
  for (const char* name : {"MAIL00.IN", "MAIL07.IN"}) {
    store::PassRecord::File file;
    file.name = name;
    file.identity = {2049, 131072 + record.files.size(), 700, 1735000000, 123456789, {}};
    file.identity.hash = store::HashBytes(std::vector<std::uint8_t>(700, 'm'));
    record.files.push_back(file);
  }
  return record;
}

mail::SentRecord Sent(std::uint32_t number, std::string comment, int copies) {
  mail::SentRecord record{
      number, 0x1234567890ABCDEFULL + number, 16000 + static_cast<std::int32_t>(number), std::move(comment), {}};
  for (int i = 0; i < copies; ++i) {
    record.copies.push_back({i == 0 ? "BOB" : "CAROL", i == 0 ? "4C" : "1A2B", 3 + i, 2049,
                             static_cast<std::uint64_t>(200 + i), 900, 0xFEEDFACECAFEBEEFULL});
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: log_corpus_gen DIR\n");
    return 2;
  }
  const fs::path pass = fs::path(argv[1]) / "pass_record";
  const fs::path sent = fs::path(argv[1]) / "sent_log";
  fs::create_directories(pass);
  fs::create_directories(sent);

  // Marked empty after a pass, one that archives two files, one cut short
  // and one with a flipped byte.
  bool ok = Save(pass / "empty", Text(store::PassRecord{}.Encode()));
  const std::vector<std::uint8_t> two = TwoFiles().Encode();
  ok = ok && Save(pass / "two_files", Text(two));
  ok = ok && Save(pass / "torn", Text(two).substr(0, two.size() - 30));
  std::vector<std::uint8_t> damaged = two;
  damaged[200] ^= 0x40;
  ok = ok && Save(pass / "damaged", Text(damaged));

  // A new log, one with three sends (one to two users), one torn in its
  // last record and one whose second record fails its checksum.
  ok = ok && Save(sent / "new", mail::EncodeSentLog(1, {}));
  const std::vector<mail::SentRecord> records = {Sent(1, "Lunch", 1), Sent(2, "R\xE9union", 2), Sent(5, "", 1)};
  const std::string three = mail::EncodeSentLog(6, records);
  ok = ok && Save(sent / "three", three);
  ok = ok && Save(sent / "torn", three.substr(0, three.size() - 11));
  std::string bad = three;
  bad[12 + mail::EncodeSentRecord(records[0]).size() + 20] ^= 0x01;
  ok = ok && Save(sent / "damaged", bad);
  if (!ok) {
    std::fprintf(stderr, "log_corpus_gen: could not write the corpus\n");
    return 1;
  }
  return 0;
}
