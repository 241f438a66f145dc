#include <gtest/gtest.h>

#include <sstream>

#include "mail/user_table.h"

namespace mail {
namespace {

ExcludedNames ParseIni(const std::string& text) {
  std::istringstream ini(text);
  return ReadExcludedNames(ini);
}

TEST(ExcludedNames, ReadsOnlyMailerLinesWithoutEquals) {
  const ExcludedNames hidden = ParseIni(
      "[Other]\r\nGUEST\r\n"
      "[Mailer]\r\nSUPERVISOR\r\nKey=Value\r\n  BOBBY  \r\n\r\nAFTERBLANK\r\n"
      "[Mailer]\r\nPRINTQ\r\n[Next]\r\nNOTHIDDEN\r\n");
  EXPECT_EQ(hidden.names(), (std::vector<std::string>{"SUPERVISOR", "BOBBY", "PRINTQ"}));
}

TEST(ExcludedNames, AHeaderThatEndsTheSectionIsNotExamined) {
  // The closing header is consumed, so a [Mailer] right after it does not open a section.
  const ExcludedNames hidden = ParseIni("[Mailer]\nA\n[Mailer]\nB\n");
  EXPECT_EQ(hidden.names(), (std::vector<std::string>{"A"}));
}

TEST(ExcludedNames, EmptySectionHidesNothing) {
  const ExcludedNames hidden = ParseIni("[Mailer]\n\nBOB\n");
  EXPECT_TRUE(hidden.names().empty());
  EXPECT_FALSE(hidden.Hides("BOB"));
  EXPECT_FALSE(hidden.Hides(""));
}

TEST(ExcludedNames, HidesWholeNamesOnly) {
  const ExcludedNames hidden({"BOBBY", "jim"});
  EXPECT_TRUE(hidden.Hides("BOBBY"));
  EXPECT_TRUE(hidden.Hides("JIM"));
  for (const char* shown : {"BOB", "OBB", "BOBBYS", "JIMBOB", "BOBBY "}) {
    EXPECT_FALSE(hidden.Hides(shown)) << shown;
  }
}

UserRow Row(const std::string& name, const std::string& id, const std::string& members = {}) {
  return {FitDisplayName(name), id, members};
}

TEST(SortUserTable, OrdersByBytesAndKeepsEqualNamesInOrder) {
  UserTable table = {Row("[Grp] STAFF", "00000010"), Row("bob", "00000001"), Row("ZED", "00000002"),
                     Row("ANN", "00000003"),         Row("ANN", "00000004"), Row("\xC9MILE", "00000005"),
                     Row("9LIVES", "00000006")};
  SortUserTable(table);
  std::vector<std::string> ids;
  for (const UserRow& row : table) ids.push_back(row.ObjectId);
  // Digits, capitals, "[", lower case, then bytes above 127.
  EXPECT_EQ(ids, (std::vector<std::string>{"00000006", "00000003", "00000004", "00000002", "00000010", "00000001",
                                           "00000005"}));
}

TEST(FindUserRow, MatchesUsersFirstThenGroupsByBareName) {
  const UserTable table = {Row("STAFF", "00000001"), Row("[Grp] STAFF", "00000002"),
                           Row("[Grp] EVERYONE", "00000003"),
                           Row("A_VERY_LONG_USER_NAME_CUT_HERE", "00000004")};
  EXPECT_EQ(FindUserRow(table, "staff"), 0);
  EXPECT_EQ(FindUserRow(table, "[Grp] STAFF"), 1);
  EXPECT_EQ(FindUserRow(table, "everyone"), 2);
  EXPECT_EQ(FindUserRow(table, "A_VERY_LONG_USER_NAME_CUT_HERE"), 3);
  EXPECT_EQ(FindUserRow(table, "NOBODY"), -1);
}

}  // namespace
}  // namespace mail
