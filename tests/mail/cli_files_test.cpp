// kestrel-cli on what a crash or another user leaves in a mail directory: a
// mailbox of 0 bytes, a directory or link under a mail name, and a final
// directory sync that fails after a change is in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "net/server.h"
#include "net/workstation.h"
#include "server_fixture.h"
#include "sshfs_share.h"
#include "store/mailbox.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;
using mail_testing::CliRun;
using mail_testing::MailServer;

class CliFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    const MailServer::Cast cast = server_.AddCast();
    bob_ = cast.bob;
    ann_station_ = server_.LoginWorkstation("ANN-PC", "ANN");
    bob_station_ = server_.LoginWorkstation("BOB-PC", "BOB");
    bob_dir_ = server_.MailDirectory(bob_);
    box_ = bob_dir_ / store::MailboxFileName(text::HexId(bob_));
  }

  CliRun Cli(const fs::path& workstation, std::vector<std::string> args, const std::string& input = {}) {
    return mail_testing::RunCli(server_.root(), workstation, std::move(args), input);
  }

  void SendToBob(const std::string& comment) {
    ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", comment}, "body").exit_code, 0);
  }

  static std::size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

  MailServer server_;
  net::ObjectId bob_ = 0;
  fs::path ann_station_, bob_station_, bob_dir_, box_;
};

// A crash between creating the mailbox and writing its header leaves 0
// bytes: no entries to the readers, and the next locked open writes it.
TEST_F(CliFilesTest, AMailboxOfZeroBytesHoldsNothingAndIsCreatedAgain) {
  mail_testing::WriteFile(box_, "");
  ASSERT_EQ(::chmod(box_.c_str(), 0600), 0);
  SendToBob("first");
  const CliRun list = Cli(bob_station_, {"list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("1 waiting, 0 archived"), std::string::npos) << list.out;
  const CliRun archived = Cli(bob_station_, {"archive", "list"});
  EXPECT_EQ(archived.exit_code, 0) << archived.err;
  EXPECT_EQ(archived.out, "");
  const CliRun read = Cli(bob_station_, {"read", "--keep"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(Cli(bob_station_, {"archive", "list"}).exit_code, 0);
  EXPECT_NE(Cli(bob_station_, {"list"}).out.find("0 waiting, 1 archived"), std::string::npos);
}

// Another user may create any name in the mail directory. A directory
// under a slot's name is reported as no mail; a link where the mailbox
// goes is refused in one plain line.
TEST_F(CliFilesTest, PlantedNamesAreReportedOnceAsNotRegularFiles) {
  SendToBob("first");
  ASSERT_TRUE(fs::create_directory(bob_dir_ / "MAIL03.IN"));
  const CliRun text = Cli(bob_station_, {"list"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("MAIL03.IN  (unreadable: Not a regular file)"), std::string::npos) << text.out;
  EXPECT_EQ(text.err, "kestrel-cli: MAIL03.IN: Not a regular file\n");
  const nlohmann::json document = nlohmann::json::parse(Cli(bob_station_, {"list", "--json"}).out);
  EXPECT_EQ(document["incoming"].size(), 2u);
  if (document["incoming"].size() == 2) {
    EXPECT_EQ(document["incoming"][1]["slot"], 3);
    EXPECT_EQ(document["incoming"][1]["error"], "Not a regular file");
  }

  mail_testing::WriteFile(server_.root() / "elsewhere", std::string(128, ' '));
  fs::create_symlink(server_.root() / "elsewhere", box_);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"archive", "list"}, {"read", "--keep"}}) {
    const CliRun refused = Cli(bob_station_, args);
    EXPECT_EQ(refused.exit_code, 1) << args[0];
    // The window's box, with what failed said once.
    EXPECT_NE(refused.err.find("Your MailBox is allready in use."), std::string::npos) << args[0];
    const std::string cause = "open: Not a regular file";
    const std::size_t first = refused.err.find(cause);
    ASSERT_NE(first, std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find(cause, first + 1), std::string::npos) << refused.err;
  }
}

// The final directory sync fails (injected by strace on the mail
// directory's fsync only) after the new file is renamed into place: the
// change is reported as made, and as perhaps not durable.
TEST_F(CliFilesTest, AFailedSyncAfterTheRenameSaysTheChangeIsInPlace) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here (no ptrace in this container)";
  }
  SendToBob("first");
  SendToBob("second");
  ASSERT_EQ(Cli(bob_station_, {"read", "--keep"}).exit_code, 0);
  const auto failing_sync_of = [](const fs::path& directory) {
    return std::vector<std::string>{"strace",
                                    "-qq",
                                    "-f",
                                    "-o",
                                    "/dev/null",
                                    "-P",
                                    directory.string(),
                                    "-e",
                                    "trace=fsync",
                                    "-e",
                                    "inject=fsync:error=EIO",
                                    KESTREL_CLI};
  };
  std::vector<std::string> remove = failing_sync_of(bob_dir_);
  remove.insert(remove.end(), {"archive", "delete", "1"});
  const CliRun removed = Cli(bob_station_, remove);
  EXPECT_EQ(removed.exit_code, 1);
  EXPECT_EQ(removed.out, "deleted 1, 1 archived\n");
  EXPECT_EQ(removed.err,
            "kestrel-cli: the deletion is in place but may not be durable (a crash may undo it): fsync of the "
            "directory: Input/output error\n");
  EXPECT_NE(Cli(bob_station_, {"list"}).out.find("1 archived"), std::string::npos);

  const fs::path exported = server_.root() / "out" / "archive.mbox";
  fs::create_directory(exported.parent_path());
  std::vector<std::string> save = failing_sync_of(exported.parent_path());
  save.insert(save.end(), {"archive", "export", "--mbox", exported.string()});
  const CliRun saved = Cli(bob_station_, save);
  EXPECT_EQ(saved.exit_code, 1);
  EXPECT_EQ(saved.out, "1 archived messages written to " + exported.string() + "\n");
  EXPECT_EQ(saved.err, "kestrel-cli: " + exported.string() +
                           " is in place but may not be durable (a crash may undo it): fsync of the directory: "
                           "Input/output error\n");
  EXPECT_NE(mail_testing::ReadFile(exported).find("Subject: second"), std::string::npos);
}

// A write of an export fails part way (the files of the command may not
// grow past 1.5 MB: prlimit, with SIGXFSZ ignored as a shell leaves it):
// it says so and leaves nothing at the name, no temporary beside it, and a
// file it was to replace or add to as it was.
TEST_F(CliFilesTest, AnExportWhoseWriteFailsPartWayLeavesEveryFileAsItWas) {
  std::string body;
  for (int line = 0; line < 390; ++line) {
    body += "A line of the quarterly report, with figures that fill it out: " + std::to_string(line) + "\r\n";
  }
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "Report " + std::to_string(i)}, body).exit_code,
                0);
    }
    ASSERT_EQ(Cli(bob_station_, {"read", "--keep"}).exit_code, 0);
  }
  const fs::path out = server_.root() / "out";
  fs::create_directory(out);
  const fs::path exported = out / "archive.mbox";
  const auto limited = [&](std::vector<std::string> more) {
    std::vector<std::string> command = {"sh",     "-c",        "trap '' XFSZ; exec prlimit --fsize=1500000 \"$@\"",
                                        "sh",     KESTREL_CLI, "archive",
                                        "export", "--mbox",    exported.string()};
    command.insert(command.end(), more.begin(), more.end());
    return Cli(bob_station_, command);
  };
  const CliRun created = limited({});
  EXPECT_EQ(created.exit_code, 1);
  EXPECT_EQ(created.err, "kestrel-cli: cannot write " + exported.string() + ": write: File too large\n");
  EXPECT_TRUE(fs::is_empty(out));

  const std::string old = "From old\n\nkept\n\n";
  mail_testing::WriteFile(exported, old);
  for (const char* how : {"--force", "--append"}) {
    const CliRun run = limited({how});
    EXPECT_EQ(run.exit_code, 1) << how;
    ASSERT_EQ(fs::file_size(exported), old.size()) << how;
    EXPECT_EQ(mail_testing::ReadFile(exported), old) << how;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << how;
  }
  // Unhindered, the same export is whole: more than one piece.
  const CliRun whole = Cli(bob_station_, {"archive", "export", "--mbox", exported.string(), "--force"});
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.out, "90 archived messages written to " + exported.string() + "\n");
  EXPECT_GT(fs::file_size(exported), std::uintmax_t{2} << 20);
}

// Two readers at once, one through each of two mounts of a share whose
// open-file locks do not cross (sshfs): the lock file decides, and the one
// that loses is told the mailbox is in use, never that taking it failed.
TEST(CliTwoMountsTest, OfTwoSimultaneousReadersTheSecondIsToldTheMailboxIsInUse) {
  testing_support::SshfsShare share;
  if (const auto why = share.Start()) GTEST_SKIP() << *why;
  const fs::path one = share.mount(0) / "SRV", two = share.mount(1) / "SRV";
  ASSERT_TRUE(net::CreateServer(one, {.name = "SRV"}));
  ASSERT_TRUE(net::AddUser(one, "BOB"));
  const fs::path stations[] = {share.root() / "WS1", share.root() / "WS2"};
  ASSERT_TRUE(net::Login(stations[0], one, "BOB"));
  ASSERT_TRUE(net::Login(stations[1], two, "BOB"));
  int refused = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t readers[2] = {};
    for (int i = 0; i < 2; ++i) {
      readers[i] = ::fork();
      if (readers[i] == 0) {
        ::setenv("NW_WORKSTATION", stations[i].c_str(), 1);
        const std::string err = (share.root() / ("err" + std::to_string(i))).string();
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(KESTREL_CLI, KESTREL_CLI, "read", "--keep-none", nullptr);
        ::_exit(127);
      }
    }
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(readers[i], &status, 0), readers[i]);
      const std::string err = mail_testing::ReadFile(share.root() / ("err" + std::to_string(i)));
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
      EXPECT_EQ(err,
                "Permission Denied.: Your MailBox is allready in use.\n\nEither Quit Kestrel on the other "
                "terminal or Try Later !\n");
      ++refused;
    }
  }
  EXPECT_GT(refused, 0) << "the two readers never overlapped";
}

}  // namespace
