/*
 * Checks how the mail program turns a server's bindery into its table of users and groups. The
 * first tests parse the [Mailer] section into excluded names, and the next ones sort and search
 * hand-made rows. The build tests then run the whole path on an emulated server: scan users, scan
 * groups, drop the excluded names, cut long names, sort. The last test replaces that server with
 * one that fails part way, to see which rows are kept and whether the scan reports itself as
 * complete.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sstream>

#include "mail/user_table.h"

namespace mail {
namespace {

ExcludedNames ParseIni(const std::string& text) {
  std::istringstream ini(text);
  return ReadExcludedNames(ini);
}

// GUEST stands before the section and Key=Value holds an equals sign, so both are dropped, while
// BOBBY loses its surrounding blanks. The empty line ends the section, which leaves AFTERBLANK
// outside; the second [Mailer] header opens it again for PRINTQ.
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
  // The empty line straight after the header already closes the section, so BOB lies outside it.
  const ExcludedNames hidden = ParseIni("[Mailer]\n\nBOB\n");
  EXPECT_TRUE(hidden.names().empty());
  EXPECT_FALSE(hidden.Hides("BOB"));
  // An empty list must not match the empty name either.
  EXPECT_FALSE(hidden.Hides(""));
}

TEST(ExcludedNames, HidesWholeNamesOnly) {
  const ExcludedNames hidden({"BOBBY", "jim"});
  EXPECT_TRUE(hidden.Hides("BOBBY"));
  EXPECT_TRUE(hidden.Hides("JIM"));
  // In turn: a prefix of BOBBY, a piece from its middle, a longer name, a name that begins with
  // the listed jim, and a trailing blank, which is not trimmed from the name asked about.
  for (const char* shown : {"BOB", "OBB", "BOBBYS", "JIMBOB", "BOBBY "}) {
    EXPECT_FALSE(hidden.Hides(shown)) << shown;
  }
}

// The file lies on the shared volume: only a regular file under the name is read.
TEST(ExcludedNames, OnlyARegularFileOnTheVolumeIsRead) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/novell_ini_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::filesystem::path real = dir / "REAL.INI";
  // The unnamed stream closes at the end of this statement, so the text is in the file before it
  // is read.
  std::ofstream(real, std::ios::binary) << "[Mailer]\nBOB\n";
  // Shows that this content does hide BOB; the refusals below therefore come from the kind of
  // file, not from the text.
  EXPECT_TRUE(ReadExcludedNamesFile(real.string()).Hides("BOB"));
  std::filesystem::create_symlink(real, dir / "LINK.INI");
  EXPECT_FALSE(ReadExcludedNamesFile((dir / "LINK.INI").string()).Hides("BOB"));
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a reader
  // that did so would hang the test.
  ASSERT_EQ(::mkfifo((dir / "FIFO.INI").c_str(), 0600), 0);
  EXPECT_FALSE(ReadExcludedNamesFile((dir / "FIFO.INI").string()).Hides("BOB"));  // and returns
  EXPECT_FALSE(ReadExcludedNamesFile((dir / "NONE.INI").string()).Hides("BOB"));
  std::filesystem::remove_all(dir);
}

UserRow Row(const std::string& name, const std::string& id, const std::string& members = {}) {
  return {FitDisplayName(name), id, members};
}

TEST(SortUserTable, OrdersByBytesAndKeepsEqualNamesInOrder) {
  // The two ANN rows differ only in id, which is how the kept order is seen. The byte C9 is
  // negative where char is signed, so a plain char comparison would put that row first instead of
  // last.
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

// "staff" fits both row 0 and row 1 and must give the user; "everyone" has no user row and falls
// through to the group. The 30-byte name must still find its row, although a row keeps only the
// front of such a long name.
TEST(FindUserRow, MatchesUsersFirstThenGroupsByBareName) {
  const UserTable table = {Row("STAFF", "00000001"), Row("[Grp] STAFF", "00000002"), Row("[Grp] EVERYONE", "00000003"),
                           Row("A_VERY_LONG_USER_NAME_CUT_HERE", "00000004")};
  EXPECT_EQ(FindUserRow(table, "staff"), 0);
  EXPECT_EQ(FindUserRow(table, "[Grp] STAFF"), 1);
  EXPECT_EQ(FindUserRow(table, "everyone"), 2);
  EXPECT_EQ(FindUserRow(table, "A_VERY_LONG_USER_NAME_CUT_HERE"), 3);
  EXPECT_EQ(FindUserRow(table, "NOBODY"), -1);
}

}  // namespace
}  // namespace mail

#include "null_netware.h"
#include "server_fixture.h"

namespace mail {
namespace {

using mail_testing::MailServer;

std::vector<std::string> DisplayNames(const UserTable& table) {
  std::vector<std::string> names;
  for (const UserRow& row : table) names.push_back(row.TrimmedName());
  return names;
}

// Unused member slots of a segment.
std::string EmptySlots(int count) {
  // A slot takes nine bytes, eight hex digits and a blank, just like a real id in GroupMembers.
  std::string text;
  for (int i = 0; i < count; ++i) text += "00000000 ";
  return text;
}

// The framework builds a new fixture for each test, so every test starts with its own server.
class BuildUserTableTest : public testing::Test {
 protected:
  MailServer server_;
};

TEST_F(BuildUserTableTest, HidesExactNamesSortsAndCutsLongNames) {
  server_.AddUser("BOBBY");
  server_.AddUser("BOB");
  server_.AddUser("JIMBOB");
  server_.AddUser("zoe");
  server_.AddUser("A_USER_NAME_OF_MORE_THAN_25_BYTES");
  server_.AddGroup("STAFF", {"BOB"});
  server_.AddGroup("A_GROUP_NAME_LONGER_THAN_19");
  server_.AddGroup("HIDDENGROUP");
  // BOBBY must not take BOB along, and the lower-case supervisor still hides SUPERVISOR. JIMBOB
  // stays visible because it is listed under another section.
  server_.WriteNovellIni("[Mailer]\r\nBOBBY\r\nHIDDENGROUP\r\nsupervisor\r\nMailFrom=X\r\n\r\n[Other]\r\nJIMBOB\r\n");
  mail_testing::Station& station = server_.LoginStation("BOB");

  const UserTable table = BuildUserTable(*station.client, station.sys_drive);

  // The bindery holds names in upper case; "[" sorts after the capitals.
  EXPECT_EQ(DisplayNames(table),
            (std::vector<std::string>{"A_USER_NAME_OF_MORE_THAN_", "BOB", "JIMBOB", "ZOE", "[Grp] A_GROUP_NAME_LONGER",
                                      "[Grp] EVERYONE", "[Grp] STAFF"}));
  for (const UserRow& row : table) {
    EXPECT_EQ(row.DisplayName.size(), kDisplayNameWidth);
    EXPECT_EQ(row.ObjectId.size(), 8u);
  }
  // The indexes 1 and 6 rely on the order checked above; adding or renaming an object moves them.
  const UserRow& bob = table[1];
  EXPECT_FALSE(bob.IsGroupRow());
  const UserRow& staff = table[6];
  // A segment has 32 slots: one member leaves 31 of them zero.
  EXPECT_EQ(staff.GroupMembers, bob.ObjectId + " " + EmptySlots(31));
}

TEST_F(BuildUserTableTest, NoNovellIniHidesNothing) {
  mail_testing::Station& station = server_.LoginStation("SUPERVISOR");
  EXPECT_EQ(DisplayNames(BuildUserTable(*station.client, station.sys_drive)),
            (std::vector<std::string>{"SUPERVISOR", "[Grp] EVERYONE"}));
}

TEST_F(BuildUserTableTest, GroupOfMoreThan32MembersReadsEverySegment) {
  std::vector<std::string> members;
  // 40 members fill the first segment of 32 and put 8 into a second, which leaves 24 empty slots.
  for (int i = 0; i < 40; ++i) {
    members.push_back("U" + std::to_string(i));
    server_.AddUser(members.back());
  }
  server_.AddGroup("BIG", members);
  mail_testing::Station& station = server_.LoginStation("U0");

  const UserTable table = BuildUserTable(*station.client, station.sys_drive);
  const int big = FindUserRow(table, "BIG");
  ASSERT_GE(big, 0);
  const std::string& text = table[big].GroupMembers;
  ASSERT_EQ(text.size(), 64u * 9);  // two segments of 32 ids
  for (const std::string& member : members) {
    const UserRow& row = table[FindUserRow(table, member)];
    // The blank after the id ties a match to one whole slot, since the digits of an id contain no
    // blank.
    EXPECT_NE(text.find(row.ObjectId + " "), std::string::npos) << member;
  }
  EXPECT_EQ(text.substr(40 * 9), EmptySlots(24));
}

TEST_F(BuildUserTableTest, ScansAtMost300UsersAnd51Groups) {
  // SUPERVISOR and EVERYONE exist already: 304 users and 54 groups in all.
  std::vector<net::ObjectId> users;
  // The ids rise with the names from 0x100 on, so it is known which users the limit cuts off:
  // U1299 would be number 301.
  for (int i = 0; i < 303; ++i) users.push_back(server_.AddUser("U" + std::to_string(1000 + i), 0x100 + i));
  for (int i = 0; i < 53; ++i) server_.AddGroup("G" + std::to_string(100 + i));
  mail_testing::Station& station = server_.LoginStation("U1000");

  const UserTable table = BuildUserTable(*station.client, station.sys_drive);

  std::size_t groups = 0;
  for (const UserRow& row : table) groups += row.IsGroupRow() ? 1 : 0;
  EXPECT_EQ(table.size() - groups, 300u);
  EXPECT_EQ(groups, 51u);
  // Scanned in id order: SUPERVISOR (id 1) and the first 299 of ours.
  EXPECT_GE(FindUserRow(table, "U1298"), 0);
  EXPECT_LT(FindUserRow(table, "U1299"), 0);
  EXPECT_LT(FindUserRow(table, "U1302"), 0);
  // The order is spelled out here with unsigned bytes, so the check does not lean on
  // SortUserTable.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const UserRow& a, const UserRow& b) {
    return std::lexicographical_compare(
        a.DisplayName.begin(), a.DisplayName.end(), b.DisplayName.begin(), b.DisplayName.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  }));
}

// A server that answers the bindery scan from a list and fails with an I/O
// error after a given number of answers; nothing else is asked of it.
class FailingScanServer final : public testing_support::NullNetWare {
 public:
  FailingScanServer(std::vector<net::BinderyObject> objects, int answers)
      : objects_(std::move(objects)), answers_(answers) {}

  net::Status ScanBinderyObject(const std::string&, std::uint16_t object_type, net::ObjectId& previous_id,
                                net::BinderyObject& found) override {
    // Each call uses up one answer, including a call that ends in kNoSuchObject.
    if (answers_-- <= 0) return net::kIoError;
    bool past = previous_id == 0xFFFFFFFF;
    for (const net::BinderyObject& object : objects_) {
      // This test comes before the id comparison below, so the object last returned is passed over
      // and the scan goes on with the one after it.
      if (past && object.type == object_type) {
        found = object;
        previous_id = object.id;
        return net::kSuccess;
      }
      if (object.id == previous_id) past = true;
    }
    return net::kNoSuchObject;
  }
  // STAFF still becomes a row without a member list, and the scan still counts as complete.
  net::Status ReadPropertyValue(const std::string&, std::uint16_t, const std::string&, std::uint8_t,
                                net::PropertySegment&, std::uint8_t&, std::uint8_t&) override {
    return net::kNoSuchProperty;
  }

 private:
  std::vector<net::BinderyObject> objects_;
  int answers_;
};

// The window ends a failed scan silently with the rows found so far; the
// scan says whether it was whole, so that a tool can tell.
TEST(ScanUserTable, AServerErrorPartWayIsReportedWithTheRowsFoundSoFar) {
  const std::vector<net::BinderyObject> objects = {
      {"ANN", net::kObjectTypeUser, 0x10, 0, 0, 0},
      {"BOB", net::kObjectTypeUser, 0x11, 0, 0, 0},
      {"CARL", net::kObjectTypeUser, 0x12, 0, 0, 0},
      {"STAFF", net::kObjectTypeGroup, 0x20, 0, 0, 0},
  };
  struct Case {
    int answers;
    std::vector<std::string> rows;
    bool complete;
  };
  // The users take four calls, three names and the end. With 4 answers the first group call is
  // therefore the one that fails.
  const Case cases[] = {
      {2, {"ANN", "BOB"}, false},                          // the user scan breaks
      {3, {"ANN", "BOB", "CARL"}, false},                  // an error where the user scan would end
      {4, {"ANN", "BOB", "CARL"}, false},                  // the users end, the group scan breaks
      {100, {"ANN", "BOB", "CARL", "[Grp] STAFF"}, true},  // both scans reach the end
  };
  for (const Case& c : cases) {
    FailingScanServer server(objects, c.answers);
    const UserTableScan scan = ScanUserTable(server, ExcludedNames());
    EXPECT_EQ(DisplayNames(scan.table), c.rows) << c.answers;
    EXPECT_EQ(scan.complete, c.complete) << c.answers;
  }
}

}  // namespace
}  // namespace mail
