/*
 * Checks which names count as incoming mail, which of them carry a slot number, and what a
 * directory scan reports. The name rules are tried on bare strings first, then through
 * ScanIncoming on real entries, where the kind of entry matters too. A name may match the pattern
 * without having a slot, so the waiting count can exceed the number of slots listed.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "mail/incoming.h"

namespace mail {
namespace {

using mail_testing::TempDir;
using mail_testing::WriteFile;

TEST(IncomingNames, PatternAndSlot) {
  struct Case {
    const char* name;
    bool counted;
    int slot;  // -1: not a slot
  };
  const Case cases[] = {
      {"MAIL00.IN", true, 0},    {"MAIL99.IN", true, 99},   {"mail07.in", true, 7},  {"Mail42.In", true, 42},
      {"MAILAB.IN", true, -1},   {"MAIL0X.IN", true, -1},   {"MAIL7.IN", false, -1}, {"MAIL100.IN", false, -1},
      {"XMAIL00.IN", false, -1}, {"MAIL00.INX", false, -1}, {"MAIL00IN", false, -1}, {"MAIL00.OUT", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesIncomingPattern(c.name), c.counted) << c.name;
    // An empty optional becomes -1, which no slot uses, so one int column covers both results.
    EXPECT_EQ(IncomingSlotOf(c.name).value_or(-1), c.slot) << c.name;
  }
}

TEST(ScanIncoming, CountsThePatternAndListsTheSlotsInOrder) {
  TempDir dir;
  for (const char* name : {"MAIL12.IN", "MAIL03.IN", "mail05.in", "MAILAB.IN", "MAIL.TXT", "1A2B.BOX", "$$$.NTS",
                           "~DLV0123456789ABCDEF.TMP"}) {
    WriteFile(dir / name, "x");
  }
  std::filesystem::create_directory(dir.path() / "MAIL07.IN");  // no file: not counted
  ASSERT_EQ(::mkfifo((dir / "MAIL09.IN").c_str(), 0600), 0);    // counted; the reader finds it damaged

  const IncomingScan scan = ScanIncoming(dir.path());

  EXPECT_TRUE(scan.status);
  // MAIL12, MAIL03, mail05, MAILAB and the fifo MAIL09 make five. MAILAB has no number, so only
  // four slots follow, sorted by number and spelled as on disk.
  EXPECT_EQ(scan.waiting, 5);
  std::vector<std::pair<int, std::string>> slots;
  for (const IncomingSlot& slot : scan.slots) slots.emplace_back(slot.slot, slot.name);
  EXPECT_EQ(slots, (std::vector<std::pair<int, std::string>>{
                       {3, "MAIL03.IN"}, {5, "mail05.in"}, {9, "MAIL09.IN"}, {12, "MAIL12.IN"}}));
}

TEST(ScanIncoming, AMissingDirectoryIsAnError) {
  TempDir dir;
  const IncomingScan scan = ScanIncoming(dir.path() / "absent");
  EXPECT_FALSE(scan.status);
  EXPECT_EQ(scan.status.error, ENOENT);
  EXPECT_EQ(scan.waiting, 0);
}

}  // namespace
}  // namespace mail
