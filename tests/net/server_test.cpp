// Server administration: layout, bindery changes, the rules for ids and
// names, and large binderies read back through the client.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "net/bindery.h"
#include "posix/fault.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempServer;

// Names of a group's members in the order the bindery stores them. Failures are recorded and give
// an empty or partial list, because a function that returns a value cannot use ASSERT. Each member
// id must belong to an object of the bindery.
std::vector<std::string> MemberNames(const fs::path& server_dir, const std::string& group) {
  auto bindery = net::LoadBindery(server_dir);
  EXPECT_TRUE(bindery) << bindery.error();
  std::vector<std::string> names;
  if (!bindery) return names;
  const auto* entry = bindery->Find(group, net::kObjectTypeGroup);
  EXPECT_NE(entry, nullptr) << group;
  if (!entry) return names;
  for (net::ObjectId id : entry->members) names.push_back(bindery->FindId(id)->name);
  return names;
}

TEST(Server, CreateMakesTheLayoutSupervisorAndEveryone) {
  // The name is given in lower case and read back as HUB. In "3.12" the part behind the dot is the
  // whole number 12 and not a decimal fraction.
  TempServer server({.name = "hub", .version = "3.12", .network = 0x1234});
  // SYS/MAIL/1 is the mail directory of SUPERVISOR, whose id is 1.
  for (const char* directory : {"CONN", "MSG", "SYS/MAIL/1", "SYS/PUBLIC", "SYS/SYSTEM", "SYS/LOGIN"}) {
    EXPECT_TRUE(fs::is_directory(server.server_dir() / directory)) << directory;
  }
  auto settings = net::ReadServerSettings(server.server_dir());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->name, "HUB");
  EXPECT_EQ(settings->major, 3);
  EXPECT_EQ(settings->minor, 12);
  EXPECT_EQ(settings->network, 0x1234u);
  auto objects = net::ReadBindery(server.server_dir());
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->size(), 2u);
  EXPECT_EQ((*objects)[0].name, "SUPERVISOR");
  EXPECT_EQ((*objects)[0].id, 1u);
  EXPECT_EQ((*objects)[0].type, net::kObjectTypeUser);
  EXPECT_EQ((*objects)[1].name, "EVERYONE");
  EXPECT_EQ((*objects)[1].type, net::kObjectTypeGroup);
  EXPECT_EQ((*objects)[1].members, (std::vector<net::ObjectId>{1}));

  // Creating again, or over other files, is refused.
  EXPECT_FALSE(net::CreateServer(server.server_dir(), {.name = "HUB"}));
  // A directory that already holds a file is no place for a new server, even though it is not a
  // server yet.
  std::ofstream(server.root() / "file") << "x";
  EXPECT_FALSE(net::CreateServer(server.root(), {.name = "OTHER"}));
  EXPECT_FALSE(net::ReadServerSettings(server.root()));
}

// The bindery names every user and their mail directory: under a umask
// that lets the group write (002), no member may still rewrite it.
TEST(Server, TheServersOwnFilesAreWritableByTheirOwnerAloneWhateverTheUmask) {
  // The mask has to be in force while the server is created and changed, and is put back
  // afterwards because it belongs to the whole process. Adding a user rewrites BINDERY, so the
  // rewritten file is tested and not only the first one.
  const mode_t old_mask = ::umask(002);
  TempServer server;
  ASSERT_TRUE(net::AddUser(server.server_dir(), "ALICE"));
  ::umask(old_mask);
  for (const char* file : {"BINDERY", "SERVER.INI"}) {
    struct stat info {};
    ASSERT_EQ(::stat((server.server_dir() / file).c_str(), &info), 0) << file;
    // A file created with 0666 under this umask would end up as 0664. The expected 0644 shows that
    // the mode does not come from the umask alone.
    EXPECT_EQ(info.st_mode & 07777, 0644u) << file;
  }
}

TEST(Server, BadServerNamesAndVersionsAreRefused) {
  TempServer server;
  for (const char* name : {"..", "A/B", "A\\B", "", "X..Y"}) {
    // The target is a new path each time, so only the name can be the reason for the refusal.
    EXPECT_FALSE(net::CreateServer(server.root() / "new", {.name = name})) << name;
  }
  EXPECT_FALSE(fs::exists(server.root() / "new" / "SERVER.INI"));
  // 300.1 has the right form and is refused for its size, the others for their form. A version
  // without a minor part, like "4" below, is valid.
  for (const char* version : {"", "three", "3.x", "300.1", "3.", ".5"}) {
    EXPECT_FALSE(net::ParseVersion({}, version)) << version;
  }
  EXPECT_EQ(net::ParseVersion({}, "4").value().major, 4);
}

// The settings are read once and kept while SERVER.INI stays the same; an
// edit, even in place and with its old time put back, is seen.
TEST(Server, KeptSettingsFollowEveryEditOfTheirFile) {
  TempServer server({.name = "HUB"});
  const fs::path ini = server.server_dir() / "SERVER.INI";
  // Putting the time an hour back makes the file look long unchanged, and gives a value that can
  // be set again exactly after the edit.
  const timespec an_hour_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), an_hour_ago, 0), 0);
  // This read fills the kept copy that the edit below has to make invalid.
  ASSERT_EQ(net::ReadServerSettings(server.server_dir()).value().name, "HUB");

  std::string text;
  {
    std::ifstream in(ini, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto name = text.find("HUB");
  ASSERT_NE(name, std::string::npos);
  // HAB is as long as HUB, so the size does not give the edit away.
  text.replace(name, 3, "HAB");
  {
    // Opening for reading and writing neither truncates nor replaces the file, so it stays the
    // same inode.
    std::fstream edit(ini, std::ios::in | std::ios::out | std::ios::binary);  // same file, same size
    edit << text;
  }
  // Size, inode and modification time are now as before. What differs is the change time, which
  // the system sets itself and utimensat cannot put back.
  ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), an_hour_ago, 0), 0);
  EXPECT_EQ(net::ReadServerSettings(server.server_dir()).value().name, "HAB");
}

TEST(Server, UserIdsAreUniqueAndNeverReused) {
  TempServer server;
  const auto alice = server.AddUser("alice");
  const auto bob = server.AddUser("BOB");
  EXPECT_NE(alice, bob);
  // Removing the newest user must not set the counter back, or CAROL would inherit BOB's id and
  // with it his mail directory.
  server.RemoveUser("BOB");
  const auto carol = server.AddUser("CAROL");
  EXPECT_NE(carol, bob);
  EXPECT_GT(carol, bob);
  // An id asked for is used, and later ids go past it.
  EXPECT_EQ(server.AddUser("DAVE", 0x1A2B3), 0x1A2B3u);
  EXPECT_GT(server.AddUser("EVE"), 0x1A2B3u);
  // A removed id may be given back explicitly.
  EXPECT_EQ(server.AddUser("BOB", bob), bob);

  // Each refused call has one reason of its own. FRANK is used again and again, which works only
  // as long as none of the calls adds him; the member list at the end would show it.
  EXPECT_FALSE(net::AddUser(server.server_dir(), "ALICE"));              // name taken
  EXPECT_FALSE(net::AddUser(server.server_dir(), "FRANK", alice));       // id taken
  EXPECT_FALSE(net::AddUser(server.server_dir(), "FRANK", 0));           // reserved
  EXPECT_FALSE(net::AddUser(server.server_dir(), "FRANK", 0xFFFFFFFF));  // reserved
  EXPECT_FALSE(net::AddUser(server.server_dir(), "../FRANK"));
  EXPECT_FALSE(net::AddUser(server.root(), "FRANK"));  // not a server

  EXPECT_TRUE(fs::is_directory(server.MailDir(0x1A2B3)));
  // The order is that of joining. BOB comes last because he was removed and added again.
  EXPECT_EQ(MemberNames(server.server_dir(), "EVERYONE"),
            (std::vector<std::string>{"SUPERVISOR", "ALICE", "CAROL", "DAVE", "EVE", "BOB"}));
}

TEST(Server, RemovingAUserClearsItsLoginsAndMembershipsButKeepsItsMail) {
  TempServer server;
  const auto alice = server.AddUser("ALICE");
  const auto bob = server.AddUser("BOB");
  server.AddGroup("SALES", {"ALICE", "BOB"});
  // A login and a file in the mail directory are set up first, so that there is something to clear
  // and something to keep.
  const auto login = server.Login("A", "ALICE");
  std::ofstream(server.MailDir(alice) / "MAIL00.IN") << "mail";

  // The name is given in lower case and still finds ALICE.
  ASSERT_TRUE(net::RemoveUser(server.server_dir(), "alice"));
  EXPECT_EQ(MemberNames(server.server_dir(), "SALES"), (std::vector<std::string>{"BOB"}));
  EXPECT_FALSE(net::ReadConnection(server.server_dir(), login.connection_number));
  EXPECT_TRUE(fs::exists(server.MailDir(alice) / "MAIL00.IN"));
  server.RemoveUser("BOB");
  EXPECT_FALSE(fs::exists(server.MailDir(bob)));  // empty: removed

  // A second removal finds nobody, and SUPERVISOR cannot be removed at all.
  EXPECT_FALSE(net::RemoveUser(server.server_dir(), "BOB"));
  EXPECT_FALSE(net::RemoveUser(server.server_dir(), "SUPERVISOR"));
}

// Connection records come from every workstation of a shared server: one
// whose login token names a path is no login, and nothing is written for it.
TEST(Server, ConnectionRecordWithAPathInItsTokenIsNoLogin) {
  TempServer server;
  server.AddUser("BOB");
  const auto bob = server.Login("B", "BOB");
  const fs::path record = server.server_dir() / "CONN" / std::to_string(bob.connection_number);
  std::ifstream in(record);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    // Only the TOKEN line is exchanged and the others are copied, so that the token alone can make
    // the record unacceptable.
    text += (line.rfind("TOKEN ", 0) == 0 ? std::string("TOKEN ../../../ESCAPE") : line) + "\n";
  }
  // The reading stream is closed before the same file is truncated and written.
  in.close();
  std::ofstream(record, std::ios::trunc) << text;

  EXPECT_FALSE(net::ReadConnection(server.server_dir(), bob.connection_number));
  EXPECT_FALSE(net::QueueBroadcast(server.server_dir(), bob.connection_number, "hello"));
  // Three steps up from MSG/<number> lead out of the server directory, so the search is made in
  // the scratch root and not in the server.
  for (const auto& entry : fs::directory_iterator(server.root())) {
    EXPECT_EQ(entry.path().filename().string().find("ESCAPE"), std::string::npos) << entry.path();
  }
}

TEST(Server, GroupMembersChange) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  server.AddUser("CAROL");
  // ALICE is named twice in different case and becomes one member, at the place of the first
  // mention.
  server.AddGroup("STAFF", {"alice", "BOB", "ALICE"});
  EXPECT_EQ(MemberNames(server.server_dir(), "STAFF"), (std::vector<std::string>{"ALICE", "BOB"}));
  // The first list is added, the second removed. BOB keeps his place and CAROL goes to the end.
  ASSERT_TRUE(net::ChangeGroupMembers(server.server_dir(), "STAFF", {"CAROL"}, {"ALICE"}));
  EXPECT_EQ(MemberNames(server.server_dir(), "STAFF"), (std::vector<std::string>{"BOB", "CAROL"}));

  EXPECT_FALSE(net::AddGroup(server.server_dir(), "STAFF"));
  EXPECT_FALSE(net::AddGroup(server.server_dir(), "OTHERS", {"NOBODY"}));
  // ALICE left the group above, and removing someone who is not a member counts as an error.
  EXPECT_FALSE(net::ChangeGroupMembers(server.server_dir(), "STAFF", {}, {"ALICE"}));
  EXPECT_FALSE(net::ChangeGroupMembers(server.server_dir(), "NOGROUP", {"ALICE"}, {}));
  EXPECT_FALSE(net::ChangeGroupMembers(server.server_dir(), "STAFF", {"NOBODY"}, {}));
  // A failed change leaves the group as it was.
  EXPECT_EQ(MemberNames(server.server_dir(), "STAFF"), (std::vector<std::string>{"BOB", "CAROL"}));
  ASSERT_TRUE(net::RemoveGroup(server.server_dir(), "STAFF"));
  EXPECT_FALSE(net::RemoveGroup(server.server_dir(), "STAFF"));
}

TEST(Server, DamagedBinderyGivesAClearError) {
  // A header, a NEXT-ID line, then one line per object: id, type, name and, for groups, the member
  // ids. The rows break one of these rules at a time.
  const std::vector<std::string> damaged = {
      "",
      "NOT A BINDERY\n",
      "NWEMU-BINDERY 1\n00000001 0001 SUPERVISOR\n",                     // no NEXT-ID
      "NWEMU-BINDERY 1\nNEXT-ID 5\n00000001 0001\n",                     // no name
      "NWEMU-BINDERY 1\nNEXT-ID 5\nZZZ 0001 ALICE\n",                    // bad id
      "NWEMU-BINDERY 1\nNEXT-ID 5\n00000001 0001 A/B\n",                 // bad name
      "NWEMU-BINDERY 1\nNEXT-ID 5\n00000001 0001 A\n00000001 0002 B\n",  // id twice
      "NWEMU-BINDERY 1\nNEXT-ID 5\n00000002 0002 G 0000000X\n",          // bad member
  };
  for (const auto& text : damaged) {
    const auto parsed = net::ParseBindery(text);
    EXPECT_FALSE(parsed) << text;
    // The caller shows this text to a person, so a refusal without words would not do.
    EXPECT_FALSE(parsed.error().empty());
  }
  // A line of blanks is passed over like an empty line.
  const auto blanks = net::ParseBindery("NWEMU-BINDERY 1\nNEXT-ID 5\n   \n00000001 0001 A\n");
  ASSERT_TRUE(blanks) << blanks.error();
  EXPECT_EQ(blanks->objects.size(), 1u);
  TempServer server;
  // The file stops in the middle of its second line, as after a write that was cut off.
  std::ofstream(server.server_dir() / "BINDERY", std::ios::trunc) << "NWEMU-BINDERY 1\nNEXT-ID";
  // A change starts by reading the bindery. It has to give up here, since writing a new file would
  // lose what the damaged one still holds.
  const auto added = net::AddUser(server.server_dir(), "ALICE");
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().find("damaged"), std::string::npos) << added.error();
}

TEST(ServerBindery, ThreeHundredUsersAndFiftyOneGroupsScanCompletelyInOrder) {
  TempServer server;
  // Built in one bindery change (the same file format and writer as every change).
  ASSERT_TRUE(net::UpdateBindery(server.server_dir(), [](net::BinderyFile& bindery) -> net::Outcome {
    for (int i = 0; i < 351; ++i) {
      const bool user = i < 300;
      // 351 is 27 times 13 and has no factor in common with 7919, so the remainders 0 to 350 each
      // occur once: ids 0x1000 to 0x115E without repeats. They jump about, with 0x1000, 0x10C5 and
      // 0x102B for the first three, so a scan in file order would not come out sorted.
      const net::ObjectId id = 0x1000u + static_cast<net::ObjectId>((i * 7919) % 351);
      bindery.objects.push_back(
          {id, user ? net::kObjectTypeUser : net::kObjectTypeGroup, (user ? "USER" : "GROUP") + std::to_string(i), {}});
    }
    // The next id has to lie above all those in use; the highest here is 0x115E.
    bindery.next_id = 0x2000;
    return {};
  }));
  server.Login("A", "SUPERVISOR");
  auto client = server.Client("A");
  for (const auto type : {net::kObjectTypeUser, net::kObjectTypeGroup}) {
    std::vector<net::ObjectId> ids;
    net::ObjectId previous = net::kStartScan;
    net::BinderyObject found;
    // The call moves previous on to the object it found, and so the loop needs no step of its own.
    // It ends with the first status that is not success.
    while (client->ScanBinderyObject("*", type, previous, found) == net::kSuccess) {
      ASSERT_EQ(found.type, type);
      ids.push_back(found.id);
      // A scan that stopped advancing would run forever; the limit lies well above the 301 objects
      // expected at most.
      ASSERT_LE(ids.size(), 400u);
    }
    // SUPERVISOR and EVERYONE come with the server.
    EXPECT_EQ(ids.size(), type == net::kObjectTypeUser ? 301u : 52u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Sorted order alone would allow repeats, which the set rules out.
    EXPECT_EQ(std::set<net::ObjectId>(ids.begin(), ids.end()).size(), ids.size());
  }
}

TEST(ServerBindery, FortyMembersReadBackOverTwoSegments) {
  TempServer server;
  std::vector<std::string> members;
  std::vector<net::ObjectId> ids;
  for (int i = 0; i < 40; ++i) {
    members.push_back("U" + std::to_string(i));
    // The four bytes of each id are chosen so that 01, 02 and 03 stand in fixed places; reading
    // them in the wrong order could not give the same list.
    ids.push_back(server.AddUser(members.back(), 0x01020300u + static_cast<net::ObjectId>(i)));
  }
  server.AddGroup("BIG", members);
  server.Login("A", "U0");
  auto client = server.Client("A");
  std::vector<net::ObjectId> read;
  std::vector<std::uint8_t> more_flags;
  // 40 ids need two segments of 32 places, the second with only 8 in use. The third pass asks for
  // a segment that does not exist and must be refused.
  for (std::uint8_t segment = 1; segment <= 3; ++segment) {
    net::PropertySegment value{};
    std::uint8_t more = 0, flags = 0;
    const auto status = client->ReadPropertyValue("BIG", net::kObjectTypeGroup, "GROUP_MEMBERS", segment, value, more,
                                                  flags);
    if (segment == 3) {
      EXPECT_NE(status, net::kSuccess);
      break;
    }
    ASSERT_EQ(status, net::kSuccess) << int(segment);
    more_flags.push_back(more);
    for (std::size_t slot = 0; slot < net::kIdsPerSegment; ++slot) {
      const std::uint8_t* b = value.data() + slot * 4;
      // The ids arrive with the high byte first: 01 02 03 05 is 0x01020305.
      const net::ObjectId id = static_cast<net::ObjectId>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
      // An id of 0 marks an unused place, which works because 0 is never given to an object.
      if (id != 0) read.push_back(id);
      if (segment == 2 && slot >= 8) {
        EXPECT_EQ(id, 0u) << slot;
      }
    }
  }
  // The flag of the first segment announces another one and that of the second ends the list.
  EXPECT_NE(more_flags.at(0), 0);
  EXPECT_EQ(more_flags.at(1), 0);
  EXPECT_EQ(read, ids);
}

}  // namespace

namespace {

// Sets the modification time back by age, so that a file seems to have been left long ago without
// the test having to wait.
void Age(const fs::path& path, std::chrono::hours age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A login writes and syncs its record once, however many numbers are in
// use, takes the lowest free one, and sweeps old temporaries of CONN.
TEST(ServerConnections, ALoginSyncsOnceAndTakesTheLowestFreeNumber) {
  TempServer server;
  server.AddUser("U");
  const fs::path dir = server.server_dir();
  const net::NodeAddress node = {0x02, 0, 0, 0, 0, 1};
  std::vector<net::ConnectionRecord> records;
  // Sixty logins fill the numbers 1 to 60 without a gap, which makes the three numbers expected
  // below certain.
  for (int i = 0; i < 60; ++i) {
    auto record = net::OpenConnection(dir, "U", node);
    ASSERT_TRUE(record) << record.error();
    records.push_back(record.value());
  }
  const fs::path stale = dir / "CONN" / ".tmp.0123456789ABCDEF";
  const fs::path fresh = dir / "CONN" / ".tmp.FEDCBA9876543210";
  for (const auto& path : {stale, fresh}) std::ofstream(path) << "left by a crash";
  Age(stale, std::chrono::hours(2));
  // A name in CONN that is not a number must neither confuse the search nor be swept away.
  std::ofstream(dir / "CONN" / "README") << "not a connection";
  ASSERT_TRUE(net::CloseConnection(dir, 7));
  ASSERT_TRUE(net::CloseConnection(dir, 30));

  for (const int expected : {7, 30, 61}) {
    int fsyncs = 0, links = 0;
    // Result needs a value from the start, as it is assigned inside the block. "not run" would
    // show up in the failure message if that never happened.
    net::Result<net::ConnectionRecord> record = net::Error{"not run"};
    {
      // The callback sees each file operation before it is carried out, and 0 lets it go ahead.
      // The block ends the counting right after the login.
      posix::ScopedFault count([&](posix::Op op) {
        fsyncs += op == posix::Op::Fsync;
        links += op == posix::Op::Link;
        return 0;
      });
      record = net::OpenConnection(dir, "U", node);
    }
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->number, expected);
    EXPECT_EQ(fsyncs, 2) << "the record and the directory, once";
    // A link fails if the name exists, so it can claim a number in a single step. One link means
    // that numbers in use were not tried in turn.
    EXPECT_EQ(links, 1);
  }
  EXPECT_FALSE(fs::exists(stale));
  // The young temporary could belong to a login still under way.
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(dir / "CONN" / "README"));
}

// A link planted in the server's state folders is never written through.
TEST(ServerConnections, LinksInTheServerDirectoryAreRefused) {
  TempServer server;
  server.AddUser("U");
  const fs::path dir = server.server_dir();
  const fs::path outside = server.root() / "outside";
  fs::create_directories(outside);
  const net::NodeAddress node = {0x02, 0, 0, 0, 0, 1};
  // The connection is opened before the link is planted, so the broadcast has a real receiver and
  // only its queue is wrong.
  auto record = net::OpenConnection(dir, "U", node);
  ASSERT_TRUE(record) << record.error();
  fs::create_directory_symlink(outside, dir / "MSG" / std::to_string(record->number));
  const auto queued = net::QueueBroadcast(dir, record->number, "hello");
  EXPECT_FALSE(queued);
  EXPECT_NE(queued.error().find("symbolic link"), std::string::npos) << queued.error();
  EXPECT_TRUE(fs::is_empty(outside));

  // Now the folder itself is a link. Both a new login and a mere listing have to refuse it.
  fs::rename(dir / "CONN", dir / "CONN.REAL");
  fs::create_directory_symlink(outside, dir / "CONN");
  const auto login = net::OpenConnection(dir, "U", node);
  EXPECT_FALSE(login);
  EXPECT_FALSE(net::ListConnections(dir));
  EXPECT_TRUE(fs::is_empty(outside));
}

// Replacements that a crashed writer left behind go when the next writer of
// the same file comes, once they are old.
TEST(ServerConnections, StaleReplacementsAreSweptByTheNextWriter) {
  TempServer server;
  const fs::path bindery_left = server.server_dir() / "BINDERY.00000000DEADBEEF.TMP";
  const fs::path workstation = server.CreateWorkstation("A");
  const fs::path shell_left = workstation / "SHELL.00000000DEADBEEF.TMP";
  const fs::path young = server.server_dir() / "BINDERY.00000000FEEDBEEF.TMP";
  // Two old leftovers and a young one, in the two places where the calls below write.
  for (const auto& path : {bindery_left, shell_left, young}) std::ofstream(path) << "half";
  Age(bindery_left, std::chrono::hours(2));
  Age(shell_left, std::chrono::hours(2));
  // Adding the user rewrites BINDERY and sweeps beside it; the login rewrites the station's SHELL
  // file and sweeps there. A leftover waits for a writer of its own file.
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  EXPECT_FALSE(fs::exists(bindery_left));
  EXPECT_FALSE(fs::exists(shell_left));
  EXPECT_TRUE(fs::exists(young));
}

// Each fsync of a login failing in turn: the login is refused and leaves
// no connection record, or, when only the sync after the station's state
// was renamed into place failed, says the login is in place and keeps it.
TEST(ServerConnections, ALoginWhoseSyncFailsIsUndoneOrSaidToBeInPlace) {
  int fsyncs = 0;
  {
    TempServer server;
    server.AddUser("U");
    const fs::path workstation = server.CreateWorkstation("A");
    // The counter is installed after the server, user and workstation are made, so it sees the
    // syncs of the login alone.
    const posix::ScopedFault count([&](posix::Op op) {
      fsyncs += op == posix::Op::Fsync;
      return 0;
    });
    ASSERT_TRUE(net::Login(workstation, server.server_dir(), "U", false));
  }
  // The loop below fails as many syncs as were counted here. A change in how a login syncs shows
  // up here first.
  ASSERT_EQ(fsyncs, 4);  // the record and CONN, the state and its directory
  int undone = 0, in_place = 0;
  for (int failing = 1; failing <= fsyncs; ++failing) {
    SCOPED_TRACE("fsync " + std::to_string(failing) + " fails");
    // A new server and station for each round, so that nothing left by the round before can alter
    // the result.
    TempServer server;
    server.AddUser("U");
    const fs::path workstation = server.CreateWorkstation("A");
    net::Result<net::LoginResult> login = net::Error{"not run"};
    {
      int seen = 0;
      // seen goes up only for syncs, because && stops before it for other operations. It equals
      // failing once, so exactly one sync fails, and those made while undoing the login work
      // again.
      const posix::ScopedFault fail(
          [&](posix::Op op) { return op == posix::Op::Fsync && ++seen == failing ? EIO : 0; });
      login = net::Login(workstation, server.server_dir(), "U", false);
    }
    ASSERT_FALSE(login);
    EXPECT_NE(login.error().find("Input/output error"), std::string::npos) << login.error();
    const auto records = net::ListConnections(server.server_dir());
    ASSERT_TRUE(records) << records.error();
    const auto state = net::ReadWorkstation(workstation);
    ASSERT_TRUE(state) << state.error();
    // The wording of the error decides which outcome must be found. Record and attachment have to
    // agree with it: both there or both gone.
    if (login.error().find("is in place but may not be durable") != std::string::npos) {
      ++in_place;
      EXPECT_EQ(records->size(), 1u);
      EXPECT_EQ(state->attachments.size(), 1u);
    } else {
      ++undone;
      EXPECT_TRUE(records->empty()) << login.error();
      EXPECT_TRUE(state->attachments.empty());
    }
  }
  // The fourth sync, that of the state's directory, comes after the rename. The three before it
  // can still be undone.
  EXPECT_EQ(in_place, 1);
  EXPECT_EQ(undone, 3);
}

// A bindery change whose last sync fails is made, and said so; one that
// fails before its rename leaves the bindery as it was.
TEST(Server, ABinderyChangeWhoseSyncFailsSaysWhetherItIsInPlace) {
  TempServer server;
  for (const int failing : {1, 2}) {
    // Both rounds use the same server, so each needs a name of its own.
    const std::string name = "USER" + std::to_string(failing);
    net::Result<net::ObjectId> added = net::Error{"not run"};
    {
      int seen = 0;
      const posix::ScopedFault fail(
          [&](posix::Op op) { return op == posix::Op::Fsync && ++seen == failing ? EIO : 0; });
      added = net::AddUser(server.server_dir(), name);
    }
    ASSERT_FALSE(added);
    const auto bindery = net::LoadBindery(server.server_dir());
    ASSERT_TRUE(bindery) << bindery.error();
    const bool renamed = failing == 2;  // the file's sync first, the directory's after the rename
    // Message and bindery are compared with the same flag. USER1 fails before the rename, has no
    // such message and is absent; USER2 is announced as in place and is found.
    EXPECT_EQ(added.error().find("is in place but may not be durable") != std::string::npos, renamed) << added.error();
    EXPECT_EQ(bindery->Find(name, net::kObjectTypeUser) != nullptr, renamed) << added.error();
  }
}

}  // namespace
