// One server shared by several host accounts: mail directories are drop
// boxes (others create, only the owner lists, reads and deletes), and the
// rights the client reports are what the host really grants. The accounts
// are created for the test and the checks run in child processes that
// switch to them, so this needs root; elsewhere it is skipped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/emulated_netware.h"
#include "net/files.h"
#include "net/host_rights.h"
#include "net/server.h"
#include "net/share_check.h"
#include "net/workstation.h"
#include "posix/lock_file.h"
#include "posix/temp.h"
#include "host_accounts_fixture.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;

using testing_support::HostAccountsTest;

constexpr std::size_t kAlice = 0, kBob = 1, kCarol = 2;

// What a sticky directory answers when another account removes or replaces
// an entry: EPERM on a local disk, EACCES on GlusterFS (its bricks check).
bool RefusedBySticky(int error) { return error == EPERM || error == EACCES; }

TEST_F(HostAccountsTest, MailDirectoriesAreDropBoxesOfTheirOwners) {
  for (std::size_t who : {kAlice, kBob, kCarol}) {
    EXPECT_TRUE(net::CheckDropBox(MailDir(who), accounts_[who].uid, gid_).empty()) << users_[who];
  }
  const fs::path slot = MailDir(kBob) / "MAIL00.IN";
  const fs::path mailbox = MailDir(kBob) / (text::HexId(ids_[kBob]) + ".BOX");

  // ALICE delivers to BOB as delivery does: a temporary file, then a link.
  EXPECT_EQ(As(kAlice,
               [&] {
                 auto staged = net::StagedFile::Write(MailDir(kBob), "for bob");
                 if (!staged) return 1;
                 return staged->Claim(slot) == net::CreateOutcome::kCreated ? 0 : 2;
               }),
            0);
  EXPECT_EQ(As(kAlice, [&] { return ::opendir(MailDir(kBob).c_str()) == nullptr ? errno : 0; }), EACCES);

  // CAROL can neither list, open a name she guesses, replace nor delete.
  EXPECT_EQ(As(kCarol, [&] { return ::opendir(MailDir(kBob).c_str()) == nullptr ? errno : 0; }), EACCES);
  EXPECT_EQ(As(kCarol, [&] { return ErrnoOf(::open(slot.c_str(), O_RDONLY)); }), EACCES);
  EXPECT_EQ(As(kCarol, [&] { return ErrnoOf(::open(slot.c_str(), O_WRONLY | O_TRUNC)); }), EACCES);
  EXPECT_TRUE(RefusedBySticky(As(kCarol, [&] { return ErrnoOf(::unlink(slot.c_str())); })));
  EXPECT_TRUE(RefusedBySticky(As(kCarol, [&] { return ReplaceByRename(slot); })));

  // BOB reads what was delivered and deletes it; his mailbox is his alone.
  EXPECT_EQ(As(kBob,
               [&] {
                 auto content = net::ReadWholeFile(slot);
                 if (!content || content.value() != "for bob") return 1;
                 if (::unlink(slot.c_str()) != 0) return 2;
                 const int fd = ::open(mailbox.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
                 return fd < 0 ? 3 : (::close(fd), 0);
               }),
            0);
  EXPECT_FALSE(fs::exists(slot));
  EXPECT_EQ(As(kAlice, [&] { return ErrnoOf(::open(mailbox.c_str(), O_RDONLY)); }), EACCES);
}

// What the client reports as rights is what the host grants the caller: a
// sender has create rights only, the owner all of them, and an owner whose
// directory lost its write bit has no create right, which start-up refuses.
TEST_F(HostAccountsTest, EffectiveRightsAreWhatTheHostGrants) {
  const fs::path workstation = root_ / "WS";
  ASSERT_TRUE(net::Outcome::From(net::Login(workstation, server_, "BUSER")));
  const std::string bob_dir = "SYS:MAIL\\" + text::HexId(ids_[kBob]);
  const auto rights_as = [&](std::size_t who) {
    return As(who, [&] {
      net::EmulatedNetWare client(workstation);
      std::uint8_t rights = 0;
      if (client.GetEffectiveDirectoryRights(0, bob_dir, rights) != net::kSuccess) return 255;
      return static_cast<int>(rights & 0x7F);
    });
  };
  constexpr int kAll = net::kRightRead | net::kRightWrite | net::kRightOpen | net::kRightCreate | net::kRightDelete |
                       net::kRightFileScan;
  EXPECT_EQ(rights_as(kBob), kAll);
  EXPECT_EQ(rights_as(kAlice), net::kRightWrite | net::kRightCreate);
  ASSERT_EQ(::chmod(MailDir(kBob).c_str(), 01530), 0);
  EXPECT_EQ(rights_as(kBob) & net::kRightCreate, 0);
  EXPECT_EQ(rights_as(kBob) & (net::kRightRead | net::kRightFileScan), net::kRightRead | net::kRightFileScan);
}

TEST_F(HostAccountsTest, MisconfiguredDropBoxesAreReported) {
  const fs::path dir = MailDir(kBob);
  const uid_t bob = accounts_[kBob].uid;
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), accounts_[kCarol].uid, gid_), 0);
  const auto faults = net::CheckDropBox(dir, bob, gid_);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("belongs to host uid"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("mode 0777"), std::string::npos) << faults[1];
  auto accounts = net::ReadHostUsers(server_);
  ASSERT_TRUE(accounts) << accounts.error();
  EXPECT_EQ(accounts->at(ids_[kBob]), users_[kBob]);
  EXPECT_FALSE(net::AddUser(server_, "DUSER", std::nullopt, std::string("no-such-account-here")));

  // nwemu check names the directory and calls the share unsafe.
  auto properties = net::CheckShare(server_, std::nullopt);
  ASSERT_TRUE(properties) << properties.error();
  bool named = false;
  for (const auto& property : properties->properties) {
    if (property.name.find("BUSER") == std::string::npos) continue;
    named = true;
    EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kMissing);
    EXPECT_TRUE(property.unsafe);
  }
  EXPECT_TRUE(named);
}

TEST_F(HostAccountsTest, TheCheckPassesDropBoxesThatAreRight) {
  auto properties = net::CheckShare(server_, server_);
  ASSERT_TRUE(properties) << properties.error();
  for (const auto& property : properties->properties) {
    EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kOk) << property.name << ": " << property.meaning;
  }
}

// Logins and broadcasts work between accounts: BOB logs in himself, ALICE
// queues a broadcast for his connection, and only BOB's station takes it.
TEST_F(HostAccountsTest, LoginsAndBroadcastsWorkBetweenAccounts) {
  const fs::path bob_station = root_ / "WS-BOB";
  ASSERT_EQ(::mkdir(bob_station.c_str(), 0700), 0);
  ASSERT_EQ(::chown(bob_station.c_str(), accounts_[kBob].uid, gid_), 0);
  EXPECT_EQ(As(kBob, [&] { return net::Login(bob_station, server_, "BUSER", false) ? 0 : 1; }), 0);
  const auto records = net::ListConnections(server_);
  ASSERT_TRUE(records && records->size() == 1u);
  const net::ConnectionNumber bob = records->front().number;
  EXPECT_EQ(As(kAlice, [&] { return net::QueueBroadcast(server_, bob, "hello bob") ? 0 : 1; }), 0);
  const fs::path record = server_ / "CONN" / std::to_string(bob);
  EXPECT_TRUE(RefusedBySticky(As(kCarol, [&] { return ErrnoOf(::unlink(record.c_str())); })));
  EXPECT_EQ(As(kCarol, [&] { return net::CloseConnection(server_, bob, "0000000000000000") ? 0 : 1; }), 0);
  EXPECT_TRUE(fs::exists(record));
  EXPECT_EQ(As(kCarol, [&] { return net::TakeBroadcasts(server_, bob, "0000000000000000").empty() ? 0 : 1; }), 0);
  EXPECT_EQ(As(kBob,
               [&] {
                 net::EmulatedNetWare client(bob_station);
                 const auto messages = client.TakeBroadcastMessages();
                 return messages.size() == 1 && messages[0].text == "hello bob" ? 0 : 1;
               }),
            0);
  EXPECT_EQ(As(kBob, [&] { return net::Logout(bob_station) ? 0 : 1; }), 0);
  EXPECT_TRUE(net::ListConnections(server_)->empty());
}

// A lock file planted in BOB's drop box by another account (as if BOB were
// running elsewhere) does not keep BOB out; BOB's own lock keeps him out.
TEST_F(HostAccountsTest, ALockFilePlantedInADropBoxHoldsNothing) {
  const fs::path lock = MailDir(kBob) / (text::HexId(ids_[kBob]) + ".OWN");
  EXPECT_EQ(As(kAlice,
               [&] {
                 const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 if (fd < 0) return 1;
                 const std::string text = "KESTREL-LOCK 1\nHOST far-away\nBOOT x\nPID 1\nTIME 0\n";
                 const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                 ::close(fd);
                 return written ? 0 : 2;
               }),
            0);
  EXPECT_EQ(As(kBob,
               [&] {
                 std::optional<posix::LockFile> mine, again;
                 const auto own = posix::LockFile::Holders::kOwnAccount;
                 if (posix::LockFile::TryAcquire(lock, mine, 0600, own).outcome != posix::LockFileOutcome::Acquired) {
                   return 1;
                 }
                 return posix::LockFile::TryAcquire(lock, again, 0600, own).outcome == posix::LockFileOutcome::Held ? 0
                                                                                                                    : 2;
               }),
            0);
}

}  // namespace
