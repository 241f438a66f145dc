// Several workstations at once: connection numbers, bindery changes and
// broadcasts shared only through the server directory.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/bindery.h"
#include "net/files.h"
#include "posix/fault.h"
#include "posix/fd.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempServer;

// Every station logs in from its own thread and workstation directory, so the server directory is
// the only thing the logins share. A number handed out twice shows up as a smaller set of distinct
// numbers.
TEST(Concurrency, TwentySimultaneousLoginsGetTwentyDistinctNumbers) {
  TempServer server;
  constexpr int kStations = 20;
  for (int i = 0; i < kStations; ++i) server.AddUser("U" + std::to_string(i));
  // Holds each thread until all 20 have arrived, so the logins overlap instead of running one by
  // one as the threads are created.
  std::latch start(kStations);
  // Sized before the threads start, and each thread writes only its own index, so no lock is
  // needed. A failed login leaves 0 here and its reason in errors.
  std::vector<net::ConnectionNumber> numbers(kStations, 0);
  std::vector<std::string> errors(kStations);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStations; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto login = net::Login(server.Workstation("WS" + std::to_string(i)), server.server_dir(),
                              "U" + std::to_string(i));
      if (login) numbers[i] = login->connection_number;
      else errors[i] = login.error();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kStations; ++i) EXPECT_TRUE(errors[i].empty()) << errors[i];
  const std::set<net::ConnectionNumber> distinct(numbers.begin(), numbers.end());
  // Twenty distinct values with smallest 1 and largest 20 can only be 1 to 20 without a gap. Had
  // two stations both got 7, the set would hold 19.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kStations));
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), kStations);
  // Every station's number holds its own user.
  for (int i = 0; i < kStations; ++i) {
    net::ConnectionInformation info;
    auto client = server.Client("WS" + std::to_string(i));
    ASSERT_EQ(client->GetConnectionInformation(numbers[i], info), net::kSuccess);
    EXPECT_EQ(info.object_name, "U" + std::to_string(i));
  }
}

TEST(Concurrency, BinderyChangesFromManyWritersAreAllKeptAndReadersSeeWholeFiles) {
  TempServer server;
  constexpr int kWriters = 6;
  constexpr int kUsersEach = 8;
  // Keeps the reader loading for as long as the writers run, so that loads fall between and during
  // their changes.
  std::atomic<bool> writing{true};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (writing) {
      if (!net::LoadBindery(server.server_dir())) ++bad_reads;
    }
  });
  std::latch start(kWriters);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      start.arrive_and_wait();
      for (int u = 0; u < kUsersEach; ++u) {
        // The names run from W0U0 to W5U7 and never repeat, so a refused add cannot be blamed on a
        // duplicate name.
        if (!net::AddUser(server.server_dir(), "W" + std::to_string(w) + "U" + std::to_string(u))) {
          ++failures;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // Cleared only after the writers have joined, so reads cover all their changes, and before the
  // reader is joined, as its loop ends on nothing else.
  writing = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(bad_reads, 0);
  auto objects = net::ReadBindery(server.server_dir());
  ASSERT_TRUE(objects);
  std::set<net::ObjectId> ids;
  for (const auto& object : *objects) ids.insert(object.id);
  // 2 objects the test did not add plus 6 * 8 users make 50. A writer that saved over another's
  // change would leave fewer.
  EXPECT_EQ(objects->size(), 2u + kWriters * kUsersEach);
  // Two writers giving out the same id would make the set smaller than the list.
  EXPECT_EQ(ids.size(), objects->size());
  auto bindery = net::LoadBindery(server.server_dir());
  // Each add must also put the user in EVERYONE: 1 member from before plus 48 makes 49. A lost
  // group update would show here even if all the users were kept.
  EXPECT_EQ(bindery->Find("EVERYONE", net::kObjectTypeGroup)->members.size(), 1u + kWriters * kUsersEach);
}

TEST(Concurrency, TwoWorkstationsSeeEachOtherAndABroadcastArrivesOnce) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const auto alice = server.Login("A", "ALICE");
  const auto bob = server.Login("B", "BOB");
  auto at_a = server.Client("A");
  auto at_b = server.Client("B");

  std::vector<net::ConnectionNumber> connections;
  ASSERT_EQ(at_a->GetObjectConnectionNumbers("BOB", net::kObjectTypeUser, 10, connections), net::kSuccess);
  EXPECT_EQ(connections, std::vector<net::ConnectionNumber>{bob.connection_number});
  // Reuses the vector that still holds BOB's number, so the comparison below also requires the
  // call to replace old contents rather than append.
  ASSERT_EQ(at_b->GetObjectConnectionNumbers("ALICE", net::kObjectTypeUser, 10, connections), net::kSuccess);
  EXPECT_EQ(connections, std::vector<net::ConnectionNumber>{alice.connection_number});
  net::ConnectionInformation info;
  ASSERT_EQ(at_a->GetConnectionInformation(bob.connection_number, info), net::kSuccess);
  EXPECT_EQ(info.object_name, "BOB");

  const std::string text = "You Have Received New Mail From User ALICE";
  std::vector<std::uint8_t> results;
  const net::ConnectionNumber target[] = {bob.connection_number};
  ASSERT_EQ(at_a->SendBroadcastMessage(text, target, results), net::kSuccess);
  // One target gives one result byte, and 0 is the value expected for a message that was queued.
  EXPECT_EQ(results, std::vector<std::uint8_t>{0});

  EXPECT_TRUE(at_a->TakeBroadcastMessages().empty());
  const auto received = at_b->TakeBroadcastMessages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].text, text);
  // Taking a message also removes it, so a second take finds nothing.
  EXPECT_TRUE(at_b->TakeBroadcastMessages().empty());
}

TEST(Concurrency, TwoTakersOfOneQueueShowEachMessageOnce) {
  TempServer server;
  server.AddUser("BOB");
  const auto bob = server.Login("B", "BOB");
  constexpr int kMessages = 60;
  for (int i = 0; i < kMessages; ++i) {
    // All 60 are queued before either taker starts, each with its own number as text, so a message
    // taken twice can be recognised.
    ASSERT_TRUE(net::QueueBroadcast(server.server_dir(), bob.connection_number, std::to_string(i)));
  }
  std::vector<std::string> first, second;
  std::latch start(2);
  std::thread one([&] {
    start.arrive_and_wait();
    // Each thread uses its own client for the same station, so the takers have no client object in
    // common and must be kept apart through the files.
    for (auto& m : server.Client("B")->TakeBroadcastMessages()) first.push_back(m.text);
  });
  std::thread two([&] {
    start.arrive_and_wait();
    for (auto& m : server.Client("B")->TakeBroadcastMessages()) second.push_back(m.text);
  });
  one.join();
  two.join();
  std::multiset<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  // The multiset keeps duplicates, so this alone could miss one message lost and another taken
  // twice: still 60 in all. The set below would then hold 59.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

}  // namespace

namespace {

// Both logins use the same node address, so it cannot tell ALICE's record from BOB's; the name and
// token do.
const net::NodeAddress kNode = {0x02, 0, 0, 0, 0, 1};

// A station logging out late, after an administrator cleared its login and
// another login took the number in between: the newcomer keeps its record.
TEST(ConnectionRelease, ALateLogoutLeavesTheLoginThatTookTheNumberMeanwhile) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const fs::path dir = server.server_dir();
  const auto alice = net::OpenConnection(dir, "ALICE", kNode);
  ASSERT_TRUE(alice) << alice.error();
  bool interleaved = false;
  // Filled from inside the hook; it stays empty if the hook never reaches the new login.
  std::optional<net::Result<net::ConnectionRecord>> bob;
  {
    // Runs at the release's first step: the clear and the new login happen there.
    posix::ScopedFault between([&](posix::Op op) {
      if (op != posix::Op::Rename || interleaved) return 0;
      // Set before the nested calls, since a rename made by them would enter the hook again and
      // start another clear and login.
      interleaved = true;
      // Without a token the clear applies to whichever login holds the number, unlike the release
      // below, which passes ALICE's token.
      EXPECT_TRUE(net::CloseConnection(dir, alice->number));
      bob = net::OpenConnection(dir, "BOB", kNode);
      return 0;
    });
    EXPECT_TRUE(net::CloseConnection(dir, alice->number, alice->token));
  }
  ASSERT_TRUE(interleaved);
  ASSERT_TRUE(bob && *bob) << (bob ? bob->error() : "");
  // BOB must get the very number ALICE had, or the late release would have no newcomer's record to
  // endanger.
  EXPECT_EQ((*bob)->number, alice->number);
  const auto now = net::ReadConnection(dir, alice->number);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->token, (*bob)->token);
  EXPECT_EQ(now->object_name, "BOB");
  // Nothing of the release is left beside the records.
  for (const auto& entry : fs::directory_iterator(dir / "CONN")) {
    EXPECT_EQ(entry.path().filename(), std::to_string(alice->number)) << entry.path();
  }
}

// The lock file removed and created again while a waiter blocked on the old
// one: the waiter must hold the file now at the path, not the old one.
TEST(ConnectionRelease, ALockFileReplacedWhileWaitingIsLockedAtItsPath) {
  TempServer server;
  const fs::path lock_path = server.root() / "X.LCK";
  auto first = net::FileLock::Acquire(lock_path);
  ASSERT_TRUE(first) << first.error();
  std::atomic<bool> locked{false}, release{false};
  std::thread waiter([&] {
    auto second = net::FileLock::Acquire(lock_path);
    EXPECT_TRUE(second) << second.error();
    locked = true;
    while (!release) std::this_thread::yield();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets the waiter block
  // Puts a new file at the path while the old one is still locked through first. Releasing first
  // then wakes the waiter on a file that no longer has this name.
  ASSERT_TRUE(net::ReplaceFile(lock_path, ""));
  { auto released = std::move(first.value()); }
  while (!locked) std::this_thread::yield();
  posix::UniqueFd fresh(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fresh.ok());
  // Tried while the waiter still holds its lock, so a refusal means the lock is on the file now at
  // the path. It must come before release is set.
  EXPECT_NE(posix::LockWholeFile(fresh.get(), posix::LockKind::Exclusive, posix::LockWait::No), 0)
      << "the waiter holds the replaced file, not the one at the path";
  release = true;
  waiter.join();
}

}  // namespace
