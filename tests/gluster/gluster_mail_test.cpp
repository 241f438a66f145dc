// Mail on a replicated GlusterFS volume (replica 3, arbiter 1, quorum)
// mounted twice, as two workstations mount it: the real kestrel-cli sends
// through one mount and reads through both at once, and a brick's process
// dies in the middle and comes back through a heal. Every message sent is
// archived exactly once and none comes back as new mail. Needs root, FUSE,
// GlusterFS and a running glusterd (scripts/gluster.sh); skipped otherwise.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gluster_volume.h"
#include "net/server.h"
#include "net/workstation.h"
#include "posix/temp.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliResult {
  int exit_code = -1;
  std::string out, err;
};

// kestrel-cli started on a workstation; Wait collects it.
class Cli {
 public:
  Cli(const fs::path& scratch, const fs::path& workstation, std::vector<std::string> args,
      const fs::path& input = "/dev/null") {
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    out_ = scratch / ("cli" + tag + ".out");
    err_ = scratch / ("cli" + tag + ".err");
    args.insert(args.begin(), KESTREL_CLI);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("NW_WORKSTATION", workstation.c_str(), 1);
      const int in = ::open(input.c_str(), O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  CliResult Wait() {
    CliResult run;
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    run.out = ReadAll(out_);
    run.err = ReadAll(err_);
    return run;
  }

 private:
  pid_t pid_ = -1;
  fs::path out_, err_;
};

constexpr std::string_view kInUse = "Your MailBox is allready in use";

class GlusterMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = volume_.Start()) GTEST_SKIP() << *why;
    std::string pattern = (fs::temp_directory_path() / "gluster-stations-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    const fs::path one = volume_.mount(0) / "SRV", two = volume_.mount(1) / "SRV";
    ASSERT_TRUE(net::CreateServer(one, {.name = "GLUSTER"}));
    ASSERT_TRUE(net::Outcome::From(net::AddUser(one, "ALICE")));
    ASSERT_TRUE(net::Outcome::From(net::AddUser(one, "BOB")));
    // ALICE sends through the first mount; BOB is logged in once through each.
    for (const auto& [station, server, user] :
         {std::tuple{"ALICE", one, "ALICE"}, std::tuple{"BOB1", one, "BOB"}, std::tuple{"BOB2", two, "BOB"}}) {
      auto login = net::Login(scratch_ / station, server, user);
      ASSERT_TRUE(login) << login.error();
    }
    std::ofstream(scratch_ / "body.txt") << "A line of mail\nand another\n";
  }

  void TearDown() override {
    std::error_code error;
    if (!scratch_.empty()) fs::remove_all(scratch_, error);
  }

  void Send(const std::string& comment) {
    const CliResult run = Cli(scratch_, scratch_ / "ALICE",
                              {"send", "--to", "BOB", "--comment", comment, "--body-file",
                               (scratch_ / "body.txt").string()})
                              .Wait();
    ASSERT_EQ(run.exit_code, 0) << comment << ": " << run.err;
    sent_.push_back(comment);
  }

  // A reading pass through one or both mounts at once; a pass refused
  // because the other holds the mailbox is no failure. The passes' count
  // of archived messages.
  long ReadKeep(const std::vector<std::string>& stations) {
    std::vector<Cli> passes;
    passes.reserve(stations.size());
    for (const auto& station : stations)
      passes.emplace_back(scratch_, scratch_ / station, std::vector<std::string>{"read", "--keep", "--json"});
    long archived = 0;
    for (auto& pass : passes) {
      const CliResult run = pass.Wait();
      if (run.exit_code == 1 && run.err.find(kInUse) != std::string::npos) continue;
      EXPECT_EQ(run.exit_code, 0) << run.err;
      if (run.exit_code != 0) continue;
      const auto result = nlohmann::json::parse(run.out, nullptr, false);
      EXPECT_FALSE(result.is_discarded()) << run.out;
      if (!result.is_discarded()) archived += result.value("archived", 0L);
    }
    return archived;
  }

  // The comments in BOB's archive, as many times as each is there.
  std::map<std::string, int> Archived() {
    const CliResult run = Cli(scratch_, scratch_ / "BOB1", {"archive", "--json", "list"}).Wait();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::map<std::string, int> counts;
    const auto entries = nlohmann::json::parse(run.out, nullptr, false);
    if (entries.is_discarded()) return counts;
    for (const auto& entry : entries) ++counts[entry.value("comment", std::string())];
    return counts;
  }

  // The waiting slots in BOB's mail directory, through a mount.
  std::vector<std::string> Waiting(std::size_t mount) const {
    std::vector<std::string> names;
    std::error_code error;
    const fs::path mail = volume_.mount(mount) / "SRV" / "SYS" / "MAIL";
    for (const auto& user : fs::directory_iterator(mail, error)) {
      for (const auto& entry : fs::directory_iterator(user.path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("MAIL") && name.ends_with(".IN")) names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every message sent is in the archive exactly once; none waits.
  void ExpectEachArchivedOnce() {
    const auto archived = Archived();
    int lost = 0, doubled = 0;
    for (const auto& comment : sent_) {
      const auto found = archived.find(comment);
      if (found == archived.end()) {
        ++lost;
      } else if (found->second > 1) {
        ++doubled;
      }
      EXPECT_EQ(found == archived.end() ? 0 : found->second, 1) << comment;
    }
    std::size_t total = 0;
    for (const auto& [comment, count] : archived) total += static_cast<std::size_t>(count);
    std::cout << "sent " << sent_.size() << ", archived " << total << " (lost " << lost << ", doubled " << doubled
              << ")\n";
    EXPECT_EQ(total, sent_.size());
    for (std::size_t mount : {0u, 1u}) {
      EXPECT_EQ(Waiting(mount), std::vector<std::string>{}) << "mount " << mount;
    }
  }

  testing_support::GlusterVolume volume_;
  fs::path scratch_;
  std::vector<std::string> sent_;
};

// Each round sends 3 messages through one mount, then reads through both
// mounts at once.
TEST_F(GlusterMailTest, RoundsThroughTwoMountsArchiveEveryMessageOnce) {
  constexpr int kRounds = 20;
  for (int round = 1; round <= kRounds; ++round) {
    for (int i = 1; i <= 3; ++i) Send("R" + std::to_string(round) + "-" + std::to_string(i));
    ReadKeep({"BOB1", "BOB2"});
  }
  ReadKeep({"BOB1"});  // what a refused pass left waiting, if anything
  ExpectEachArchivedOnce();
}

// A data brick's process dies after the 5th of 20 sends; a reading pass
// runs through the other mount after the 12th. The brick comes back, passes
// run before and after the heal and archive what was left, once each:
// nothing deleted on the live bricks comes back from the stale one.
TEST_F(GlusterMailTest, ABrickKilledInTheMiddleLosesAndRepeatsNoMessage) {
  for (int i = 1; i <= 20; ++i) {
    Send("M" + std::to_string(i));
    if (i == 5) {
      ASSERT_TRUE(volume_.KillBrick(0)) << "no brick process to kill";
    }
    if (i == 12) ReadKeep({"BOB2"});
  }
  ASSERT_EQ(volume_.BrickProcess(0), -1);
  ASSERT_TRUE(volume_.StartBricks());
  // The stale brick still holds the slots read meanwhile until the heal:
  // a pass before the heal must not take them for new mail.
  ReadKeep({"BOB1", "BOB2"});
  EXPECT_EQ(volume_.Heal(), 0) << "entries still to heal";
  ReadKeep({"BOB1"});
  ExpectEachArchivedOnce();
  // After the heal nothing comes back as new mail, through either mount.
  EXPECT_EQ(ReadKeep({"BOB2"}), 0);
  EXPECT_EQ(ReadKeep({"BOB1"}), 0);
}

// The brick dies while a reading pass runs through both mounts at once (it
// archives, deletes and syncs with one replica gone), and the sends go on
// while it is down.
TEST_F(GlusterMailTest, ABrickKilledDuringAReadingPassLosesAndRepeatsNoMessage) {
  for (int i = 1; i <= 20; ++i) {
    Send("K" + std::to_string(i));
    if (i == 12) {
      std::vector<Cli> passes;
      for (const char* station : {"BOB1", "BOB2"}) {
        passes.emplace_back(scratch_, scratch_ / station, std::vector<std::string>{"read", "--keep", "--json"});
      }
      ASSERT_TRUE(volume_.KillBrick(1)) << "no brick process to kill";
      for (auto& pass : passes) {
        const CliResult run = pass.Wait();
        EXPECT_TRUE(run.exit_code == 0 || run.err.find(kInUse) != std::string::npos) << run.err;
      }
    }
  }
  ASSERT_TRUE(volume_.StartBricks());
  EXPECT_EQ(volume_.Heal(), 0) << "entries still to heal";
  ReadKeep({"BOB2"});
  ExpectEachArchivedOnce();
  EXPECT_EQ(ReadKeep({"BOB1", "BOB2"}), 0);
}

}  // namespace

// A run whose every test skipped (no volume could be made) exits 77, which
// CTest shows as skipped; any failure still fails.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  const auto& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) return 77;
  return result;
}
