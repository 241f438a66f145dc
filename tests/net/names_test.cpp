// Names, patterns and volume paths: what may become part of a host path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/names.h"
#include "text/ascii.h"
#include "text/hex_id.h"
#include "net/paths.h"

namespace {

TEST(Names, NamesThatCouldChangeAHostPathAreRefused) {
  // The NUL case passes its length, 6, because a plain literal would end at the NUL and test only
  // "AL". The 48 letters at the end are one more than the longest name accepted below.
  const std::vector<std::string> refused = {
      "",          "../ETC",    "A/B",   "A\\B",  "..",    ".",   "X..Y", std::string("AL\0ICE", 6),
      "TAB\tNAME", "TWO WORDS", "STAR*", "WHAT?", "SYS:X", "A;B", "A,B",  std::string(48, 'N'),
  };
  for (const auto& name : refused) {
    const auto checked = net::CheckName(name, "user name");
    EXPECT_FALSE(checked) << "accepted: " << name;
    // The caller's label must appear in the message, so the user can tell which input was refused.
    EXPECT_NE(checked.error().find("user name"), std::string::npos) << checked.error();
  }
  EXPECT_NE(net::CheckName(std::string("AL\0ICE", 6), "user name").error().find("NUL"), std::string::npos);
  // 47 letters is the longest length accepted here, and a byte above ASCII, 0xC9, is allowed.
  for (const std::string& name :
       std::vector<std::string>{"ALICE", "J.SMITH", "USER_1", "A-B", std::string(47, 'N'), "\xC9MILE"}) {
    EXPECT_TRUE(net::CheckName(name, "user name")) << name;
  }
}

TEST(Names, PatternsMatchCaseInsensitivelyWithStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A star may match nothing, but a question mark takes exactly one character, so "*?" fails on an
  // empty name and "A?ICE" on "AICE". The pattern must cover the whole name: "*B" fails on
  // "BOBBY", which ends in Y.
  const Case cases[] = {
      {"*", "ALICE", true},       {"*", "", true},          {"AL*", "ALICE", true},   {"al*", "ALICE", true},
      {"*CE", "ALICE", true},     {"A*C*E", "ALICE", true}, {"A?ICE", "ALICE", true}, {"A?ICE", "AICE", false},
      {"ALICE", "ALICES", false}, {"*B", "BOBBY", false},   {"B*B*Y", "BOBBY", true}, {"", "A", false},
      {"??", "AB", true},         {"??", "ABC", false},     {"*?", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(Names, HexIdsAndTheNulCut) {
  EXPECT_EQ(text::HexId(1), "1");
  EXPECT_EQ(text::HexId(0x1A2B3), "1A2B3");
  // HexId drops leading zeros, while HexId8 pads to eight digits, here with three zeros.
  EXPECT_EQ(text::HexId8(0x1A2B3), "0001A2B3");
  EXPECT_EQ(text::HexId(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(net::CutAtNul(std::string("BOB\0\0GARBAGE", 12)), "BOB");
  EXPECT_EQ(text::UpperAscii("mail00.in"), "MAIL00.IN");
}

TEST(Names, VolumePathsStayOnTheVolume) {
  // Server and components come back in upper case, and the leading and trailing backslashes and
  // the "." leave no component, so only MAIL and 1A2B3 remain.
  auto path = net::ParseVolumePath("demo/sys:\\mail\\.\\1a2b3\\");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->server, "DEMO");
  EXPECT_EQ(path->components, (std::vector<std::string>{"MAIL", "1A2B3"}));
  EXPECT_EQ(net::FormatVolumePath(path->components), "SYS:MAIL\\1A2B3");
  EXPECT_EQ(net::FormatVolumePath({}), "SYS:");
  // Both SYS paths with ".." climb above the volume root; in the second, the first ".." only
  // undoes MAIL.
  for (const std::string& bad :
       {std::string("SYS:..\\X"), std::string("SYS:MAIL\\..\\..\\X"), std::string("SYS:A\0B", 7), std::string("VOL1:X"),
        std::string("NOVOLUME"), std::string("../X/SYS:")}) {
    EXPECT_FALSE(net::ParseVolumePath(bad)) << bad;
  }
  EXPECT_TRUE(net::HasVolume("SYS:PUBLIC"));
  EXPECT_TRUE(net::HasVolume("DEMO/SYS:"));
  // A colon alone does not make a volume: a drive letter is not one.
  EXPECT_FALSE(net::HasVolume("F:\\MAIL"));
  EXPECT_FALSE(net::HasVolume("/home/x/report.txt"));
}

}  // namespace
