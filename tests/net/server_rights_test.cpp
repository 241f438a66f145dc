// nwemu check and nwemu check --fix on a server whose mail directories
// belong to throw-away host accounts: every folder and file of the rights
// table is checked, a user checks from their own mail directory, and the
// repair touches the table's entries alone and follows no link.
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_accounts_fixture.h"
#include "nwemu_run.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HostAccountsTest;
using testing_support::NwemuRun;
using testing_support::RunNwemu;

// Indexes into the fixture's accounts_ and ids_, which run in parallel. Label also turns them into
// names: 'A' plus 1 gives BUSER.
constexpr std::size_t kAlice = 0, kBob = 1, kCarol = 2;

// lstat looks at a link itself and not at its target. The mask keeps the permission bits along
// with set-user-ID, set-group-ID and sticky. A path that cannot be read gives 0, which none of the
// tests expects.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The base fixture supplies the server, its accounts, their ids and the host group. Each test
// damages the rights by hand, runs nwemu and compares the printed lines and the modes on disk. The
// chown calls to other accounts need root.
class ServerRightsTest : public HostAccountsTest {
 protected:
  // Runs with the identity of the test process. The extra arguments follow the server directory,
  // as in check <server> --fix.
  NwemuRun Check(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"check", server_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return RunNwemu(args);
  }
  // The same check under the uid of one of the accounts and the shared group, without the powers
  // of root.
  NwemuRun CheckAs(std::size_t who) {
    return RunNwemu({"check", server_.string()}, testing_support::RunAs{accounts_[who].uid, gid_});
  }
  // Rebuilds the wording nwemu uses for a mail directory, so a change of that wording has to be
  // made here too.
  std::string Label(std::size_t who) const {
    return "mail directory of " + std::string(1, static_cast<char>('A' + who)) + "USER (SYS:MAIL\\" +
           text::HexId(ids_[who]) + ")";
  }

  // The damage of a server whose folders were opened up by hand.
  void OpenUp() {
    // chmod ignores the umask and also drops the set-group-ID and sticky bits here, so the modes
    // reported later are exactly these. A failing ASSERT leaves only this helper; the test that
    // called it goes on.
    ASSERT_EQ(::chmod(server_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((server_ / "CONN").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((server_ / "MSG").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((server_ / "BINDERY").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((server_ / "SYS" / "PUBLIC").c_str(), 0777), 0);
  }
};

TEST_F(ServerRightsTest, ARightServerPassesAndEveryWrongEntryIsNamedWithItsModes) {
  // The untouched server is checked first; without that, the faults found later could have been
  // there from the start.
  const NwemuRun right = Check();
  EXPECT_EQ(right.exit_code, 0) << right.out << right.err;
  EXPECT_EQ(right.Line("server rights: "), "server rights: ok") << right.out;
  EXPECT_EQ(right.Line("mail directory rights: "), "mail directory rights: ok") << right.out;

  OpenUp();
  const fs::path mailbox = MailDir(kBob) / (text::HexId(ids_[kBob]) + ".BOX");
  // The mailbox goes to its right owner and group and gets its mode set explicitly, whatever the
  // umask, so the mode is all that is wrong with it.
  std::ofstream(mailbox) << "x";
  ASSERT_EQ(::chown(mailbox.c_str(), accounts_[kBob].uid, gid_), 0);
  ASSERT_EQ(::chmod(mailbox.c_str(), 0644), 0);
  const NwemuRun wrong = Check();
  EXPECT_EQ(wrong.exit_code, 1) << wrong.out;
  // 2750 is set-group-ID, all rights for the owner, and reading and searching for the group. 3770
  // adds writing for the group and the sticky bit: members can create files in CONN and MSG, but
  // remove only their own.
  for (const std::string expected :
       {"the server directory: missing - has mode 0777, needs 2750", "CONN: missing - has mode 0777, needs 3770",
        "MSG: missing - has mode 0777, needs 3770", "BINDERY: missing - has mode 0666, needs 0640",
        "SYS/PUBLIC: missing - has mode 0777, needs 2750"}) {
    EXPECT_TRUE(wrong.Line(expected)) << expected << " in\n" << wrong.out;
  }
  const std::string box_label = "mailbox of BUSER (SYS:MAIL\\" + text::HexId(ids_[kBob]) + "\\" +
                                text::HexId(ids_[kBob]) + ".BOX): missing - has mode 0644, needs 0600";
  EXPECT_TRUE(wrong.Line(box_label)) << wrong.out;
  // A line saying ok must not stand beside the lines that name faults.
  EXPECT_FALSE(wrong.Line("server rights: ok")) << wrong.out;
  EXPECT_FALSE(wrong.Line("mail directory rights: ok")) << wrong.out;
}

TEST_F(ServerRightsTest, FixGivesTheTableItsRightsAndTouchesNothingElse) {
  OpenUp();
  // Three things are wrong with this directory: its owner, its group, and the default ACL that is
  // gone. The repair reports a line for each.
  const fs::path carol = MailDir(kCarol);
  ASSERT_EQ(::chown(carol.c_str(), accounts_[kAlice].uid, 0), 0);
  ASSERT_EQ(::acl_delete_def_file(carol.c_str()), 0);
  const fs::path mailbox = MailDir(kBob) / (text::HexId(ids_[kBob]) + ".BOX");
  std::ofstream(mailbox) << "x";  // made by root, readable by all
  ASSERT_EQ(::chmod(mailbox.c_str(), 0644), 0);
  // A file inside a folder of the table that is not an entry itself. A repair that walked down the
  // tree would change it.
  const fs::path novell = server_ / "SYS" / "PUBLIC" / "NOVELL.INI";
  std::ofstream(novell) << "[Mailer]\n";
  ASSERT_EQ(::chmod(novell.c_str(), 0666), 0);

  const NwemuRun fixed = Check({"--fix"});
  EXPECT_EQ(fixed.exit_code, 0) << fixed.out << fixed.err;
  // Some of these texts stop early, such as the owner line and the ACL line of CUSER, and so leave
  // the rest of the line open.
  for (const std::string& expected : std::vector<std::string>{
           "the server directory: mode 0777 -> 2750", "CONN: mode 0777 -> 3770", "MSG: mode 0777 -> 3770",
           "BINDERY: mode 0666 -> 0640", "SYS/PUBLIC: mode 0777 -> 2750", Label(kCarol) + ": owner ",
           Label(kCarol) + ": group 0 -> " + std::to_string(gid_), Label(kCarol) + ": default ACL -> user:",
           "mailbox of BUSER (SYS:MAIL\\" + text::HexId(ids_[kBob]) + "\\" + text::HexId(ids_[kBob]) +
               ".BOX): owner 0 (root) -> " + std::to_string(accounts_[kBob].uid),
           "mailbox of BUSER (SYS:MAIL\\" + text::HexId(ids_[kBob]) + "\\" + text::HexId(ids_[kBob]) +
               ".BOX): mode 0644 -> 0600"}) {
    EXPECT_TRUE(fixed.Line(expected)) << expected << " in\n" << fixed.out;
  }
  // The repair ends with a check of its own, so one run shows both the changes and the result.
  EXPECT_TRUE(fixed.Line("server rights: ok")) << fixed.out;
  EXPECT_TRUE(fixed.Line("mail directory rights: ok")) << fixed.out;
  // From here on the disk is asked and not the output, which could claim a change that was never
  // made.
  EXPECT_EQ(ModeOf(server_ / "CONN"), 03770u);
  EXPECT_EQ(ModeOf(novell), 0666u);  // not an entry of the table
  struct stat info {};
  ASSERT_EQ(::stat(carol.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, accounts_[kCarol].uid);

  // A second repair finds nothing to do: what the first one set is what the check wants.
  const NwemuRun again = Check({"--fix"});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(again.Lines().at(0), "Nothing to change in the rights of " + server_.string() + ".");
}

TEST_F(ServerRightsTest, FixRefusesWhatIsNotAServerAndFollowsNoLink) {
  const fs::path plain = root_ / "plain";
  fs::create_directory(plain);
  ASSERT_EQ(::chmod(plain.c_str(), 0777), 0);
  // Here the option stands before the directory, elsewhere behind it; both orders are accepted.
  const NwemuRun refused = RunNwemu({"check", "--fix", plain.string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("is not an emulated NetWare server"), std::string::npos) << refused.err;
  EXPECT_EQ(ModeOf(plain), 0777u);

  // SYS/LOGIN and a mail directory replaced by links to folders elsewhere:
  // neither the links' targets nor what lies behind them changes.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
  // This file has the name of BUSER's mailbox, so the path of that mailbox leads to it through the
  // link planted below. A repair that followed the link would take its mode from 0666 to 0600.
  std::ofstream(elsewhere / (text::HexId(ids_[kBob]) + ".BOX")) << "x";
  ASSERT_EQ(::chmod((elsewhere / (text::HexId(ids_[kBob]) + ".BOX")).c_str(), 0666), 0);
  // The real folders have to go first, since a link cannot be made where a name exists.
  fs::remove_all(server_ / "SYS" / "LOGIN");
  fs::create_directory_symlink(elsewhere, server_ / "SYS" / "LOGIN");
  fs::remove_all(MailDir(kBob));
  fs::create_directory_symlink(elsewhere, MailDir(kBob));
  // Ordinary damage beside the links: entries that are left alone must not keep the others from
  // being repaired.
  ASSERT_EQ(::chmod((server_ / "CONN").c_str(), 0777), 0);

  const NwemuRun fixed = Check({"--fix"});
  // The two links still stand where folders belong, so the run cannot end with 0.
  EXPECT_EQ(fixed.exit_code, 1) << fixed.out;
  EXPECT_TRUE(fixed.Line("SYS/LOGIN: left alone - is a symbolic link")) << fixed.out;
  EXPECT_TRUE(fixed.Line(Label(kBob) + ": left alone - is a symbolic link")) << fixed.out;
  EXPECT_TRUE(fixed.Line("mailbox of BUSER")) << fixed.out;  // a link on the way to it
  EXPECT_TRUE(fixed.Line("CONN: mode 0777 -> 3770")) << fixed.out;
  EXPECT_EQ(ModeOf(elsewhere), 0777u);
  EXPECT_EQ(ModeOf(elsewhere / (text::HexId(ids_[kBob]) + ".BOX")), 0666u);
}

// A user may not write in the server directory: the file tests run in the
// user's own mail directory, and what the user cannot see is left to the
// administrator.
TEST_F(ServerRightsTest, AUserChecksFromTheirOwnMailDirectory) {
  const NwemuRun right = CheckAs(kBob);
  EXPECT_EQ(right.exit_code, 0) << right.out << right.err;
  ASSERT_FALSE(right.Lines().empty()) << right.err;
  // The first line tells where the file tests ran, since that is not the directory given on the
  // command line.
  EXPECT_EQ(right.Lines()[0].rfind("Tested in SYS:MAIL\\" + text::HexId(ids_[kBob]) + ", your mail directory", 0), 0u)
      << right.out;
  EXPECT_TRUE(right.Line("hard links: ok")) << right.out;
  EXPECT_TRUE(right.Line("mail directory rights: ok")) << right.out;
  // The file tests must not leave their scratch files, named .check.*, in the user's mail
  // directory.
  for (const auto& entry : fs::directory_iterator(MailDir(kBob))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".check.", 0), std::string::npos) << entry.path();
  }

  // With 0700 nobody but CUSER and root can look inside. BUSER still sees the mode of the
  // directory itself and can report it, but not the mailbox in it. The wanted 1730 lets the group
  // put files in without listing them, and the sticky bit keeps members from removing those of
  // others.
  ASSERT_EQ(::chmod(MailDir(kCarol).c_str(), 0700), 0);
  const NwemuRun closed = CheckAs(kBob);
  EXPECT_EQ(closed.exit_code, 1) << closed.out;
  EXPECT_TRUE(closed.Line(Label(kCarol) + ": missing - has mode 0700, needs 1730")) << closed.out;
  EXPECT_TRUE(closed.Line("mailbox of CUSER (SYS:MAIL\\" + text::HexId(ids_[kCarol]) + "\\" +
                          text::HexId(ids_[kCarol]) + ".BOX): not checked - needs the administrator"))
      << closed.out;
}

}  // namespace
