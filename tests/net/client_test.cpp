// The NetWare client operations on a temporary emulated server: the success
// and failure statuses the program relies on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempServer;

// Drives are counted from A as 0, so F is 5 and G is 6. GetDriveInformation takes this number,
// while MapDrive and AllocTemporaryDirectoryHandle take the letter.
constexpr std::uint8_t kDriveF = 5;
constexpr std::uint8_t kDriveG = 6;

// Binary mode keeps every byte as it is; a file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces any earlier content. The unnamed stream closes at the end of the statement, so the new
// text can be read as soon as the function returns.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Root has every right on the host, so under root the rights are asked for
// from a child process running as nobody, with the tree opened up to it.
net::Status RightsAsUnprivilegedUser(const fs::path& root, net::NetWareClient& client, const std::string& path,
                                     std::uint8_t& rights) {
  if (::geteuid() != 0) return client.GetEffectiveDirectoryRights(0, path, rights);
  // Permissions are only added, and only read and search for others. A write bit that a test took
  // away stays away, so the answer still reflects the test's chmod.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    } else if (entry.is_regular_file()) {
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
    }
  }
  // The iterator visits what lies below the root but not the root itself, which nobody must be
  // able to pass through as well.
  fs::permissions(root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return net::kIoError;
  // Giving up root cannot be undone, so it happens in a child; the parent stays root for the tests
  // that follow. The child has its own copy of the client and sends the result back through the
  // pipe.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    constexpr uid_t kNobody = 65534;
    // 0xFF stands for "never asked". It is what the parent receives when the change of user fails,
    // and it is turned into kIoError there.
    std::uint8_t answer[2] = {0xFF, 0};
    // The group has to go first: once the user is no longer root, setgid would be refused.
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      answer[0] = static_cast<std::uint8_t>(client.GetEffectiveDirectoryRights(0, path, answer[1]));
    }
    // The child sends status and rights as two bytes and then leaves with _exit, so no destructor
    // of the parent's objects, such as the temporary server, runs a second time in the child.
    const bool written = ::write(pipe_ends[1], answer, sizeof answer) == sizeof answer;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // The parent has closed its own write end by now. If the child dies without writing, the read
  // then meets the end of the pipe instead of waiting forever.
  std::uint8_t answer[2] = {0xFF, 0};
  const bool read_all = ::read(pipe_ends[0], answer, sizeof answer) == sizeof answer;
  ::close(pipe_ends[0]);
  int child_status = 0;
  ::waitpid(child, &child_status, 0);
  // Covers a short read as well as the 0xFF mark; rights is left untouched in both cases.
  if (!read_all || answer[0] == 0xFF) return net::kIoError;
  rights = answer[1];
  return static_cast<net::Status>(answer[0]);
}

TEST(ClientShell, NoWorkstationDirectoryMeansNoShell) {
  TempServer server;
  net::EmulatedNetWare client(server.root() / "nowhere");
  std::uint8_t major = 9, minor = 9, revision = 9;
  // In these calls 0 is the answer "there is none" (no shell, no connection, no drive), not the
  // kSuccess of the calls that return a status.
  EXPECT_EQ(client.GetNetWareShellVersion(major, minor, revision), 0);
  EXPECT_EQ(client.GetConnectionNumber(), 0);
  EXPECT_EQ(client.GetDefaultConnectionID(), 0);
  EXPECT_EQ(client.IsConnectionIDInUse(1), 0);
  net::ConnectionId id = 7;
  net::DirectoryHandle handle = 7;
  EXPECT_EQ(client.GetDriveInformation(kDriveF, id, handle), 0);
  EXPECT_EQ(client.TakeBroadcastMessages().size(), 0u);
}

TEST(ClientShell, ShellWithoutLoginHasNoConnection) {
  TempServer server;
  server.CreateWorkstation("A");
  auto client = server.Client("A");
  std::uint8_t major = 0, minor = 0, revision = 0;
  // The workstation directory alone makes the shell present. The connection number and id stay 0
  // until a login, which separates this state from the one in the test before.
  EXPECT_NE(client->GetNetWareShellVersion(major, minor, revision), 0);
  EXPECT_GT(major, 0);
  EXPECT_EQ(client->GetConnectionNumber(), 0);
  EXPECT_EQ(client->GetDefaultConnectionID(), 0);
  net::ConnectionInformation info;
  EXPECT_NE(client->GetConnectionInformation(1, info), net::kSuccess);
}

TEST(ClientConnection, LoggedInStationKnowsItsUserAndServer) {
  TempServer server;
  // The id is fixed so that its text form is known: HexId writes 0x1A2B3 without leading zeros.
  // The name is added in lower case and comes back from the server in upper case.
  const net::ObjectId alice = server.AddUser("alice", 0x1A2B3);
  // Taken before the login, as the lower bound for the login time checked further down.
  const std::time_t before = std::time(nullptr);
  const auto login = server.Login("A", "ALICE");
  auto client = server.Client("A");

  const net::ConnectionNumber number = client->GetConnectionNumber();
  EXPECT_EQ(number, login.connection_number);
  EXPECT_GE(number, 1);
  EXPECT_LE(number, 250);

  net::ConnectionInformation info;
  ASSERT_EQ(client->GetConnectionInformation(number, info), net::kSuccess);
  EXPECT_EQ(info.object_name, "ALICE");
  EXPECT_EQ(info.object_type, net::kObjectTypeUser);
  EXPECT_EQ(info.object_id, alice);
  EXPECT_EQ(text::HexId(info.object_id), "1A2B3");

  // The login time, in NetWare's 7 bytes, lies between the moments around
  // the login (so the test holds when it runs across midnight).
  const std::time_t after = std::time(nullptr);
  std::tm stamped{};
  // tm_year counts from 1900 and the first byte from 2000, hence the 100: a byte of 24 becomes
  // 124, the year 2024. The month byte runs from 1 while tm_mon runs from 0.
  stamped.tm_year = 100 + info.login_time[0];
  stamped.tm_mon = info.login_time[1] - 1;
  stamped.tm_mday = info.login_time[2];
  stamped.tm_hour = info.login_time[3];
  stamped.tm_min = info.login_time[4];
  stamped.tm_sec = info.login_time[5];
  // Leaves it to mktime to find out whether summer time applies; a fixed value could shift the
  // result by an hour.
  stamped.tm_isdst = -1;
  const std::time_t login_time = std::mktime(&stamped);
  // Both ends allow a second of slack, since the stamp holds whole seconds only.
  EXPECT_GE(login_time, before - 1);
  EXPECT_LE(login_time, after + 1);
  EXPECT_EQ(info.login_time[6], stamped.tm_wday);  // mktime worked the weekday out afresh

  EXPECT_EQ(client->GetDefaultConnectionID(), 1);
  EXPECT_EQ(client->IsConnectionIDInUse(1), 1);
  EXPECT_EQ(client->IsConnectionIDInUse(2), 0);
  std::string name = "junk";
  EXPECT_EQ(client->GetFileServerName(1, name), net::kSuccess);
  EXPECT_EQ(name, "TESTSRV");
  // A failed call must also clear the name, or the caller would go on showing the server from the
  // call before.
  EXPECT_NE(client->GetFileServerName(2, name), net::kSuccess);
  EXPECT_EQ(name, "");
}

TEST(ClientConnection, InformationFailsForAConnectionNotLoggedIn) {
  TempServer server;
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  net::ConnectionInformation info;
  // 0 is no connection number, 2 and 250 are in range but have no login, and 251 and 9999 lie
  // above the limit of 250.
  for (const int number : {0, 2, 250, 251, 9999}) {
    EXPECT_NE(client->GetConnectionInformation(static_cast<net::ConnectionNumber>(number), info), net::kSuccess)
        << number;
  }
}

TEST(ClientConnection, ClearedConnectionIsNoLongerLoggedIn) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  const net::ConnectionNumber number = client->GetConnectionNumber();

  // An administrator clears the station: the shell still holds the number,
  // the server no longer knows the login.
  ASSERT_TRUE(net::CloseConnection(server.server_dir(), number));
  EXPECT_EQ(client->GetConnectionNumber(), number);
  net::ConnectionInformation info;
  EXPECT_NE(client->GetConnectionInformation(static_cast<net::ConnectionNumber>(number), info), net::kSuccess);

  // Another station now takes the same number: still not our login.
  const auto bob = server.Login("B", "BOB");
  // The rest of the test needs BOB on exactly the number ALICE had. On any other number the
  // refusal below would prove nothing about reuse.
  ASSERT_EQ(bob.connection_number, number);
  EXPECT_NE(client->GetConnectionInformation(static_cast<net::ConnectionNumber>(number), info), net::kSuccess);
  // Others see BOB there.
  auto bob_client = server.Client("B");
  // The same number gives a different answer by station: ALICE's shell is refused because the
  // login there is not hers, while BOB's shell sees his own.
  ASSERT_EQ(bob_client->GetConnectionInformation(number, info), net::kSuccess);
  EXPECT_EQ(info.object_name, "BOB");

  // Logging in again gives the station a connection of its own, on the same id.
  const auto again = server.Login("A", "ALICE");
  // The shell still holds an entry for this server, but its login is dead and must not count as
  // being logged in. The entry is reused, so the id stays 1, while the number has to differ
  // because BOB holds the old one.
  EXPECT_FALSE(again.already_logged_in);
  EXPECT_EQ(again.connection_id, 1);
  EXPECT_NE(again.connection_number, number);
  ASSERT_EQ(client->GetConnectionInformation(client->GetConnectionNumber(), info), net::kSuccess);
  EXPECT_EQ(info.object_name, "ALICE");
}

TEST(ClientConnection, LoginAsAnotherUserReplacesTheLoginOnThatServer) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const auto alice = server.Login("A", "ALICE");
  // The same user again changes nothing and is reported as already logged in; only a different
  // user, as in the next call, causes a new login.
  EXPECT_TRUE(server.Login("A", "ALICE").already_logged_in);
  const auto bob = server.Login("A", "BOB");
  EXPECT_FALSE(bob.already_logged_in);
  EXPECT_EQ(bob.connection_id, alice.connection_id);
  EXPECT_EQ(bob.mapped_drive, std::optional<char>('F'));  // still the same F:
  auto connections = net::ListConnections(server.server_dir());
  ASSERT_TRUE(connections);
  // One entry shows that BOB took the place of ALICE's login and was not added beside it.
  ASSERT_EQ(connections->size(), 1u);
  EXPECT_EQ(connections->front().object_name, "BOB");
  net::ConnectionInformation info;
  auto client = server.Client("A");
  ASSERT_EQ(client->GetConnectionInformation(client->GetConnectionNumber(), info), net::kSuccess);
  EXPECT_EQ(info.object_name, "BOB");
}

TEST(ClientConnection, LogoutReleasesTheConnection) {
  TempServer server;
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  // Read before the logout, because afterwards the client answers 0 and the number to look up on
  // the server would be lost.
  const net::ConnectionNumber number = client->GetConnectionNumber();
  server.Logout("A");
  EXPECT_EQ(client->GetConnectionNumber(), 0);
  EXPECT_EQ(client->GetDefaultConnectionID(), 0);
  EXPECT_FALSE(net::ReadConnection(server.server_dir(), number).has_value());
  net::ConnectionId id = 0;
  net::DirectoryHandle handle = 0;
  // The drive that the login mapped goes away together with the connection.
  EXPECT_EQ(client->GetDriveInformation(kDriveF, id, handle), 0);
}

TEST(ClientServer, ServerInformationHoldsNameAndVersion) {
  TempServer server({.name = "MAILHUB", .version = "4.11", .bindery = true});
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  // The 0xAA filling exposes each byte that the call fails to write, such as padding after the
  // name that is not set to zero.
  std::vector<std::uint8_t> buffer(net::kServerInformationSize, 0xAA);
  ASSERT_EQ(client->GetServerInformation(buffer), net::kSuccess);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "MAILHUB");
  for (std::size_t i = 7; i < net::kNameBufferSize; ++i) EXPECT_EQ(buffer[i], 0) << i;
  // The version text "4.11" is split into two plain numbers, 4 and 11.
  EXPECT_EQ(buffer[net::kNetWareVersionOffset], 4);
  EXPECT_EQ(buffer[net::kNetWareSubVersionOffset], 11);
  // Two-byte counts are stored high byte first: 250 is 0 and 250. The one connection in use is
  // ALICE's.
  EXPECT_EQ(buffer[net::kMaxConnectionsOffset] * 256 + buffer[net::kMaxConnectionsOffset + 1], 250);
  EXPECT_EQ(buffer[net::kConnectionsInUseOffset] * 256 + buffer[net::kConnectionsInUseOffset + 1], 1);
  // A short buffer is filled as far as it goes.
  std::vector<std::uint8_t> short_buffer(49, 0xAA);
  ASSERT_EQ(client->GetServerInformation(short_buffer), net::kSuccess);
  // A buffer of 49 bytes ends just after index 48, the place of the major version, so the last
  // byte that fits must still be filled in.
  EXPECT_EQ(short_buffer[48], 4);

  net::EmulatedNetWare no_shell(server.root() / "nowhere");
  EXPECT_NE(no_shell.GetServerInformation(buffer), net::kSuccess);
}

TEST(ClientServer, VersionFourWithoutBinderyRefusesBinderyRequests) {
  // The user and group are added all the same, so the refusals below come from the missing bindery
  // and not from missing objects.
  TempServer server({.name = "TREE", .version = "4.10", .bindery = false});
  server.AddUser("ALICE");
  server.AddGroup("STAFF", {"ALICE"});
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  net::ObjectId previous = net::kStartScan;
  net::BinderyObject found;
  EXPECT_NE(client->ScanBinderyObject("*", net::kObjectTypeUser, previous, found), net::kSuccess);
  net::PropertySegment value{};
  std::uint8_t more = 0, flags = 0;
  EXPECT_NE(client->ReadPropertyValue("STAFF", net::kObjectTypeGroup, "GROUP_MEMBERS", 1, value, more, flags),
            net::kSuccess);
  std::vector<net::ConnectionNumber> connections;
  // These two calls must name the reason, kBinderyUnavailable, so that a caller can tell it from
  // an unknown user. Their output stays empty.
  EXPECT_EQ(client->GetObjectConnectionNumbers("ALICE", net::kObjectTypeUser, 10, connections),
            net::kBinderyUnavailable);
  EXPECT_TRUE(connections.empty());
  net::ConnectionTable table;
  EXPECT_EQ(client->ReadConnectionTable(table), net::kBinderyUnavailable);
  EXPECT_TRUE(table.entries.empty());
}

TEST(ClientServer, PreferredConnectionRedirectsLaterCalls) {
  TempServer first({.name = "FIRST"});
  TempServer second({.name = "SECOND"});
  first.AddUser("ALICE");
  second.AddUser("CAROL");
  second.AddUser("ALICE");  // a second user, so ALICE gets another number there
  // A single workstation directory, kept in the first server's tree, is used for the logins on
  // both servers. That makes it one shell with two connections.
  const fs::path workstation = first.Workstation("A");
  first.LoginAt(workstation, "ALICE");
  // CAROL logs in first and takes a number on SECOND, so ALICE gets a different one there. With
  // equal numbers the switch between servers could not be seen.
  second.Login("X", "CAROL");
  const auto on_second = second.LoginAt(workstation, "ALICE");
  // Connection ids belong to the shell and follow its logins: FIRST has 1, SECOND has 2.
  EXPECT_EQ(on_second.connection_id, 2);

  net::EmulatedNetWare client(workstation);
  EXPECT_EQ(client.GetDefaultConnectionID(), 1);
  const net::ConnectionNumber on_first = client.GetConnectionNumber();
  client.SetPreferredConnectionID(2);
  EXPECT_EQ(client.GetConnectionNumber(), on_second.connection_number);
  EXPECT_NE(on_second.connection_number, on_first);
  std::vector<std::uint8_t> buffer(net::kServerInformationSize);
  ASSERT_EQ(client.GetServerInformation(buffer), net::kSuccess);
  // Reading the buffer as a C string stops at the first zero byte after the name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "SECOND");
  EXPECT_EQ(client.GetDefaultConnectionID(), 2);
  // An id not in use falls back to the default server.
  client.SetPreferredConnectionID(5);
  // The preference is checked against the connections at each call, so an unused id leads back to
  // the default server and not to an error.
  EXPECT_EQ(client.GetConnectionNumber(), on_first);
  EXPECT_EQ(client.GetDefaultConnectionID(), 1);
  // Preferred but no longer attached: the default server again.
  client.SetPreferredConnectionID(2);
  // The preference stays set to 2 while its connection disappears. The client has to notice this
  // by itself, without another SetPreferredConnectionID.
  ASSERT_TRUE(net::Logout(workstation, "SECOND").ok());
  EXPECT_EQ(client.GetDefaultConnectionID(), 1);
}

TEST(ClientDrives, LoginMapsTheLowestFreeDriveToSys) {
  TempServer server;
  server.AddUser("ALICE");
  const auto login = server.Login("A", "ALICE");
  ASSERT_TRUE(login.mapped_drive.has_value());
  EXPECT_EQ(*login.mapped_drive, 'F');
  auto client = server.Client("A");
  net::ConnectionId id = 0;
  net::DirectoryHandle handle = 0;
  EXPECT_EQ(client->GetDriveInformation(kDriveF, id, handle), net::kDrivePermanent);
  EXPECT_EQ(id, 1);
  std::string path;
  // A drive leads to a path in two steps: GetDriveInformation gives the directory handle, and
  // GetDirectoryPath turns that handle into text. The handle is valid only if the first call
  // returned something other than 0.
  ASSERT_EQ(client->GetDirectoryPath(handle, path), net::kSuccess);
  EXPECT_EQ(path, "SYS:");
  EXPECT_EQ(client->GetDriveInformation(kDriveG, id, handle), 0);
  // 26 is one past Z, which is 25.
  EXPECT_EQ(client->GetDriveInformation(26, id, handle), 0);
  EXPECT_NE(client->GetDirectoryPath(200, path), net::kSuccess);

  server.MapDrive("A", 'G', "TESTSRV/SYS:PUBLIC");
  ASSERT_EQ(client->GetDriveInformation(kDriveG, id, handle), net::kDrivePermanent);
  ASSERT_EQ(client->GetDirectoryPath(handle, path), net::kSuccess);
  EXPECT_EQ(path, "SYS:PUBLIC");
}

// The shell state is read once and kept while its file stays the same; a
// file edited in place, even with its old time put back, is read again.
TEST(ClientDrives, AKeptShellStateFollowsEveryChangeOfItsFile) {
  TempServer server;
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  server.MapDrive("A", 'G', "TESTSRV/SYS:PUBLIC");
  const fs::path shell = server.Workstation("A") / "SHELL";
  // Computed once, so that both utimensat calls set exactly the same time. After the edit the file
  // then has its old modification time, its old size and its old inode; what still differs is the
  // change time, which the system sets itself.
  const timespec an_hour_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, shell.c_str(), an_hour_ago, 0), 0);
  auto client = server.Client("A");
  net::ConnectionId id = 0;
  net::DirectoryHandle handle = 0;
  // This call makes the client read and keep the shell state, and only after it can the edit show
  // whether an outdated copy is used.
  ASSERT_EQ(client->GetDriveInformation(kDriveG, id, handle), net::kDrivePermanent);

  std::string text = ReadText(shell);
  const auto line = text.find("DRIVE G ");
  ASSERT_NE(line, std::string::npos);
  // "DRIVE " is six characters long, so offset 6 is the letter. G becomes H without changing the
  // length of the file.
  text[line + 6] = 'H';
  {
    // Opening for both reading and writing neither truncates nor replaces the file, so the text is
    // overwritten in place.
    std::fstream edit(shell, std::ios::in | std::ios::out | std::ios::binary);  // same file, same size
    edit << text;
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, shell.c_str(), an_hour_ago, 0), 0);
  EXPECT_EQ(client->GetDriveInformation(kDriveG, id, handle), 0);
  // kDriveG + 1 is H, the letter written into the file by hand.
  EXPECT_EQ(client->GetDriveInformation(kDriveG + 1, id, handle), net::kDrivePermanent);

  server.MapDrive("A", 'I', "TESTSRV/SYS:PUBLIC");  // a new file
  EXPECT_EQ(client->GetDriveInformation(kDriveG + 2, id, handle), net::kDrivePermanent);
}

TEST(ClientDrives, TemporaryMappingReachesSysUntilReleased) {
  TempServer server;
  const net::ObjectId alice = server.AddUser("ALICE");
  // The login leaves F: free, so whatever appears there later comes from the temporary mapping.
  server.Login("A", "ALICE", /*map_drive=*/false);
  auto client = server.Client("A");
  net::ConnectionId id = 0;
  net::DirectoryHandle handle = 0;
  ASSERT_EQ(client->GetDriveInformation(kDriveF, id, handle), 0);

  net::DirectoryHandle temporary = 0;
  std::uint8_t rights = 0;
  ASSERT_EQ(client->AllocTemporaryDirectoryHandle(0, "SYS:", 'F', temporary, rights), net::kSuccess);
  EXPECT_NE(temporary, 0);
  // The kind tells a mapping that lasts for the program from one made by a login or MapDrive, and
  // the handle is the one just handed out.
  EXPECT_EQ(client->GetDriveInformation(kDriveF, id, handle), net::kDriveTemporary);
  EXPECT_EQ(handle, temporary);
  std::string path;
  ASSERT_EQ(client->GetDirectoryPath(handle, path), net::kSuccess);
  EXPECT_EQ(path.substr(0, 4), "SYS:");
  // The temporary drive must serve real paths and not merely be listed: F:\MAIL plus the id in hex
  // has to reach the mail directory of ALICE on the host.
  const auto resolved = client->ResolvePath("F:\\MAIL\\" + text::HexId(alice));
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(fs::path(resolved.host_path), server.MailDir(alice));

  EXPECT_EQ(client->DeallocateDirectoryHandle(temporary), net::kSuccess);
  EXPECT_EQ(client->GetDriveInformation(kDriveF, id, handle), 0);
  // A handle can be released once; after that it is unknown.
  EXPECT_NE(client->DeallocateDirectoryHandle(temporary), net::kSuccess);

  // Paths that do not exist, and bad letters, are refused.
  EXPECT_NE(client->AllocTemporaryDirectoryHandle(0, "SYS:NOWHERE", 'G', temporary, rights), net::kSuccess);
  // A path that climbs above the volume is refused just like one that does not exist, and a digit
  // is no drive letter. None of the failed calls may leave G: mapped.
  EXPECT_NE(client->AllocTemporaryDirectoryHandle(0, "SYS:..\\..", 'G', temporary, rights), net::kSuccess);
  EXPECT_NE(client->AllocTemporaryDirectoryHandle(0, "SYS:", '1', temporary, rights), net::kSuccess);
  EXPECT_EQ(client->GetDriveInformation(kDriveG, id, handle), 0);
}

TEST(ClientDrives, TemporaryMappingEndsWithItsProgram) {
  TempServer server;
  server.AddUser("ALICE");
  server.Login("A", "ALICE", /*map_drive=*/false);
  // The mapping is made in a child process that leaves with _exit, so no destructor gets the
  // chance to release it. It has to vanish because its process has ended.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    net::EmulatedNetWare client(server.Workstation("A"));
    net::DirectoryHandle handle = 0;
    std::uint8_t rights = 0;
    ::_exit(client.AllocTemporaryDirectoryHandle(0, "SYS:", 'F', handle, rights) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit status of 0 proves that the child did get the mapping; without this the final check
  // would pass even if none had ever been made.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto client = server.Client("A");
  net::ConnectionId id = 0;
  net::DirectoryHandle handle = 0;
  EXPECT_EQ(client->GetDriveInformation(kDriveF, id, handle), 0);
}

TEST(ClientDrives, EffectiveRightsFollowTheHostDirectory) {
  TempServer server;
  const net::ObjectId alice = server.AddUser("ALICE", 0x1A2B3);
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  std::uint8_t rights = 0;
  ASSERT_EQ(client->GetEffectiveDirectoryRights(0, "SYS:\\MAIL\\1A2B3", rights), net::kSuccess);
  // Every bit of the mask must be set; bits outside it are not judged.
  EXPECT_EQ(rights & 0x5F, 0x5F);
  ASSERT_EQ(client->GetEffectiveDirectoryRights(0, "F:\\mail\\1a2b3", rights), net::kSuccess);
  EXPECT_EQ(rights & 0x5F, 0x5F);
  EXPECT_NE(client->GetEffectiveDirectoryRights(0, "SYS:\\MAIL\\FFFF", rights), net::kSuccess);
  // A failed call sets rights to 0, so the value from the call before cannot be mistaken for an
  // answer.
  EXPECT_EQ(rights, 0);

  // Mode 0555 removes writing for everyone, the owner included. Root would pass over it, which is
  // why the next line asks through the helper.
  ASSERT_EQ(::chmod(server.MailDir(alice).c_str(), 0555), 0);
  ASSERT_EQ(RightsAsUnprivilegedUser(server.root(), *client, "SYS:\\MAIL\\1A2B3", rights), net::kSuccess);
  EXPECT_EQ(rights & (net::kRightRead | net::kRightFileScan), net::kRightRead | net::kRightFileScan);
  // Write, create and delete all have to go once the host directory cannot be written to.
  EXPECT_EQ(rights & (net::kRightWrite | net::kRightCreate | net::kRightDelete), 0);
  ::chmod(server.MailDir(alice).c_str(), 0755);
}

// ALICE logged in on station A; its client.
std::unique_ptr<net::EmulatedNetWare> AliceOnStationA(TempServer& server) {
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  return server.Client("A");
}

TEST(ClientPaths, DosPathsResolveOntoTheVolumeInUpperCase) {
  TempServer server;
  auto client = AliceOnStationA(server);
  const fs::path volume = server.volume();
  struct Case {
    std::string dos;
    fs::path host;
  };
  // Paths with a drive or volume are turned into upper case, take either slash and drop a "."
  // part. The last three have neither, so they are host paths and stay byte for byte as given,
  // even with a colon or ".." inside.
  const std::vector<Case> cases = {
      {"F:\\MAIL\\1A2B3\\MAIL00.IN", volume / "MAIL" / "1A2B3" / "MAIL00.IN"},
      {"f:\\mail\\1a2b3\\$$$.nts", volume / "MAIL" / "1A2B3" / "$$$.NTS"},
      {"F:/PUBLIC/Novell.INI", volume / "PUBLIC" / "NOVELL.INI"},
      {"F:\\PUBLIC\\.\\x", volume / "PUBLIC" / "X"},
      {"F:", volume},
      {"SYS:\\MAIL\\1A2B3", volume / "MAIL" / "1A2B3"},
      {"SYS:PUBLIC", volume / "PUBLIC"},
      {"TESTSRV/SYS:PUBLIC\\NOVELL.INI", volume / "PUBLIC" / "NOVELL.INI"},
      {"/home/someone/Report.txt", "/home/someone/Report.txt"},
      {"/home/someone/Notes 10:45.txt", "/home/someone/Notes 10:45.txt"},
      {"attach/../Report.txt", "attach/../Report.txt"},
  };
  for (const auto& c : cases) {
    const auto resolved = client->ResolvePath(c.dos);
    ASSERT_TRUE(resolved.ok) << c.dos << ": " << resolved.error;
    EXPECT_EQ(fs::path(resolved.host_path), c.host) << c.dos;
  }
  // ".." is refused even where it would stay on the volume, as in F:\MAIL\..\X. The string with a
  // NUL inside is built with a length, because a plain literal would end at the NUL. The last
  // three name an unmapped drive, an unattached server and an unknown volume.
  for (const std::string& bad : {std::string("F:\\..\\..\\etc\\passwd"), std::string("F:\\MAIL\\..\\X"),
                                 std::string("SYS:\\..\\CONN"), std::string("F:\\MAIL\\A\0B", 12), std::string("H:\\X"),
                                 std::string("OTHER/SYS:PUBLIC"), std::string("VOL1:\\X")}) {
    const auto resolved = client->ResolvePath(bad);
    EXPECT_FALSE(resolved.ok) << bad;
    EXPECT_FALSE(resolved.error.empty()) << bad;
  }
}

// A drive mapped below the root still reaches the whole volume, so the
// start-up search may take any drive whose path begins "SYS:" for SysDrive.
TEST(ClientPaths, DriveMappedBelowTheRootReachesTheVolumeFromABackslash) {
  TempServer server;
  server.AddUser("ALICE");
  server.Login("A", "ALICE");
  server.MapDrive("A", 'G', "SYS:PUBLIC");
  auto client = server.Client("A");
  const fs::path volume = server.volume();
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"G:\\MAIL\\1A2B3", volume / "MAIL" / "1A2B3"},
      {"G:/PUBLIC/NOVELL.INI", volume / "PUBLIC" / "NOVELL.INI"},
      {"G:\\", volume},
      {"G:NOVELL.INI", volume / "PUBLIC" / "NOVELL.INI"},
      {"G:", volume / "PUBLIC"},
  };
  for (const auto& [dos, host] : cases) {
    const auto resolved = client->ResolvePath(dos);
    ASSERT_TRUE(resolved.ok) << dos << ": " << resolved.error;
    EXPECT_EQ(fs::path(resolved.host_path), host) << dos;
  }
  // Seen from PUBLIC this would still end inside the volume, but ".." is refused in relative paths
  // too.
  EXPECT_FALSE(client->ResolvePath("G:..\\MAIL").ok);
}

// A host file an administrator copied in another case is still found; the
// upper-case name wins where both exist; new names are upper case.
TEST(ClientPaths, HostNamesInAnyCaseAreFoundAndNewNamesAreUpperCase) {
  TempServer server;
  auto client = AliceOnStationA(server);
  const fs::path volume = server.volume();
  fs::create_directories(volume / "Extra" / "docs");
  WriteText(volume / "Extra" / "Novell.INI", "[Mailer]\n");
  WriteText(volume / "PUBLIC" / "Help.Hlp", "x");
  // Both spellings exist side by side, so F:\DATA\X shows which one is preferred.
  fs::create_directories(volume / "DATA");
  fs::create_directories(volume / "data");
  // Each part is looked up on its own: "extra" finds Extra and "Docs" finds docs, while NEW.TXT
  // does not exist and is written in upper case. Once NOWHERE is missing, all that follows it is
  // new and becomes upper case as well.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"F:\\EXTRA\\NOVELL.INI", volume / "Extra" / "Novell.INI"},
      {"F:\\extra\\Docs\\NEW.TXT", volume / "Extra" / "docs" / "NEW.TXT"},
      {"F:\\EXTRA\\NEW.TXT", volume / "Extra" / "NEW.TXT"},
      {"SYS:PUBLIC\\HELP.HLP", volume / "PUBLIC" / "Help.Hlp"},
      {"F:\\DATA\\X", volume / "DATA" / "X"},
      {"F:\\NOWHERE\\deeper\\x.in", volume / "NOWHERE" / "DEEPER" / "X.IN"},
  };
  for (const auto& [dos, host] : cases) {
    const auto resolved = client->ResolvePath(dos);
    ASSERT_TRUE(resolved.ok) << dos << ": " << resolved.error;
    EXPECT_EQ(fs::path(resolved.host_path), host) << dos;
  }
  std::uint8_t rights = 0;
  // The rights call takes a volume path and must find the directory Extra by the same search
  // without regard to case.
  EXPECT_EQ(client->GetEffectiveDirectoryRights(0, "SYS:EXTRA", rights), net::kSuccess);
  EXPECT_NE(rights, 0);
  server.MapDrive("A", 'G', "SYS:EXTRA\\DOCS");
  EXPECT_EQ(fs::path(client->ResolvePath("G:Y").host_path), volume / "Extra" / "docs" / "Y");
}

// A link planted on the volume (anyone may create one in a mail directory)
// is never passed through; at the end of a file path it is left to the
// opener, which refuses it as no regular file.
TEST(ClientPaths, LinksOnTheVolumeAreNotFollowed) {
  TempServer server;
  const net::ObjectId alice = server.AddUser("ALICE");
  const net::ObjectId bob = server.AddUser("BOB");
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  const fs::path outside = server.root() / "outside";
  fs::create_directories(outside);
  // The mail directory of BOB is replaced by a link to a directory that does exist, so a refusal
  // cannot be blamed on a dangling link.
  fs::remove(server.MailDir(bob));
  fs::create_directory_symlink(outside, server.MailDir(bob));
  fs::create_symlink(outside / "target", server.MailDir(alice) / "MAIL00.IN");
  const std::string bob_dir = "F:\\MAIL\\" + text::HexId(bob);
  const std::string alice_dir = "F:\\MAIL\\" + text::HexId(alice);
  const auto through = client->ResolvePath(bob_dir + "\\MAIL00.IN");
  EXPECT_FALSE(through.ok);
  // The message has to name the link, which sets this refusal apart from a path that is merely
  // missing.
  EXPECT_NE(through.error.find("symbolic link"), std::string::npos) << through.error;
  std::uint8_t rights = 0;
  // When a directory is asked for, a link in the last place is refused too. Only a file path, as
  // in the last check of this test, may end in one.
  EXPECT_EQ(client->GetEffectiveDirectoryRights(0, bob_dir, rights), net::kInvalidPath);
  net::DirectoryHandle handle = 0;
  EXPECT_EQ(client->AllocTemporaryDirectoryHandle(0, "SYS:MAIL\\" + text::HexId(bob), 'H', handle, rights),
            net::kInvalidPath);
  const auto at_end = client->ResolvePath(alice_dir + "\\MAIL00.IN");
  ASSERT_TRUE(at_end.ok) << at_end.error;
  EXPECT_EQ(fs::path(at_end.host_path), server.MailDir(alice) / "MAIL00.IN");
}

TEST(ClientBindery, ScanFindsObjectsInAscendingIdOrderByTypeAndPattern) {
  TempServer server;
  // The ids run against both the order of adding and the alphabet, so only a scan by id gives ZED,
  // ALBERT, ALICE.
  server.AddUser("ZED", 0x10);
  server.AddUser("ALICE", 0x30);
  server.AddUser("ALBERT", 0x20);
  server.AddGroup("ALLSTAFF");
  server.Login("A", "ALICE");
  auto client = server.Client("A");

  const auto scan = [&](const std::string& pattern, std::uint16_t type) {
    std::vector<std::pair<std::string, net::ObjectId>> found_objects;
    net::ObjectId previous = net::kStartScan;
    net::BinderyObject found;
    while (client->ScanBinderyObject(pattern, type, previous, found) == net::kSuccess) {
      // The call writes the id it found into previous, and the next call goes on from there.
      EXPECT_EQ(previous, found.id);
      found_objects.emplace_back(found.name, found.id);
      // Ends a scan that would otherwise go round forever, for instance if previous did not move
      // on.
      if (found_objects.size() > 100) break;
    }
    return found_objects;
  };
  using Objects = std::vector<std::pair<std::string, net::ObjectId>>;
  EXPECT_EQ(scan("*", net::kObjectTypeUser),
            (Objects{{"SUPERVISOR", 1}, {"ZED", 0x10}, {"ALBERT", 0x20}, {"ALICE", 0x30}}));
  EXPECT_EQ(scan("AL*", net::kObjectTypeUser), (Objects{{"ALBERT", 0x20}, {"ALICE", 0x30}}));
  EXPECT_EQ(scan("al?ce", net::kObjectTypeUser), (Objects{{"ALICE", 0x30}}));
  // The wild type takes users and groups together: ALBERT, ALICE and ALLSTAFF.
  EXPECT_EQ(scan("AL*", net::kObjectTypeWild).size(), 3u);
  const auto groups = scan("*", net::kObjectTypeGroup);
  ASSERT_EQ(groups.size(), 2u);
  // EVERYONE exists from the start and has the lower id, so it comes before ALLSTAFF in spite of
  // the alphabet.
  EXPECT_EQ(groups[0].first, "EVERYONE");
  EXPECT_EQ(groups[1].first, "ALLSTAFF");
  EXPECT_TRUE(scan("NOBODY", net::kObjectTypeUser).empty());

  // A scan resumes after any id, as the version-4 bindery test does.
  net::ObjectId previous = 0x20;
  net::BinderyObject found;
  ASSERT_EQ(client->ScanBinderyObject("*", net::kObjectTypeUser, previous, found), net::kSuccess);
  EXPECT_EQ(found.name, "ALICE");
  EXPECT_EQ(found.type, net::kObjectTypeUser);
  EXPECT_NE(client->ScanBinderyObject("*", net::kObjectTypeUser, previous, found), net::kSuccess);
}

TEST(ClientBindery, GroupMembersComeHighByteFirstWithUnusedSlotsZero) {
  TempServer server;
  server.AddUser("ALICE", 0x0001A2B3);
  server.AddUser("BOB", 0x12345678);
  server.AddGroup("SALES", {"BOB", "ALICE"});
  server.Login("A", "ALICE");
  auto client = server.Client("A");
  net::PropertySegment value{};
  // Filled with a value other than zero, so that unused slots must really be cleared by the call;
  // more starts at 7 for the same reason.
  value.fill(0xEE);
  std::uint8_t more = 7, flags = 0;
  ASSERT_EQ(client->ReadPropertyValue("SALES", net::kObjectTypeGroup, "GROUP_MEMBERS", 1, value, more, flags),
            net::kSuccess);
  EXPECT_EQ(more, 0);
  const std::vector<std::uint8_t> first(value.begin(), value.begin() + 8);
  // Members come in the order of the group's list, not by id: BOB's 0x12345678 is first, then
  // ALICE's 0x0001A2B3, each as four bytes.
  EXPECT_EQ(first, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78, 0x00, 0x01, 0xA2, 0xB3}));
  for (std::size_t i = 8; i < value.size(); ++i) EXPECT_EQ(value[i], 0) << i;

  // Four ways to fail: a segment past the last one, an object of the wrong type, an unknown name,
  // and a property the group does not have.
  EXPECT_NE(client->ReadPropertyValue("SALES", net::kObjectTypeGroup, "GROUP_MEMBERS", 2, value, more, flags),
            net::kSuccess);
  EXPECT_NE(client->ReadPropertyValue("ALICE", net::kObjectTypeUser, "GROUP_MEMBERS", 1, value, more, flags),
            net::kSuccess);
  EXPECT_NE(client->ReadPropertyValue("NOBODY", net::kObjectTypeGroup, "GROUP_MEMBERS", 1, value, more, flags),
            net::kSuccess);
  EXPECT_NE(client->ReadPropertyValue("SALES", net::kObjectTypeGroup, "SURNAME", 1, value, more, flags), net::kSuccess);
  // An empty group has one segment of zeros.
  server.AddGroup("EMPTY");
  ASSERT_EQ(client->ReadPropertyValue("EMPTY", net::kObjectTypeGroup, "GROUP_MEMBERS", 1, value, more, flags),
            net::kSuccess);
  EXPECT_EQ(more, 0);
  for (auto byte : value) EXPECT_EQ(byte, 0);
}

TEST(ClientConnections, ObjectConnectionNumbersListEveryLoginUpToTheMaximum) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  std::vector<net::ConnectionNumber> expected;
  // ALICE logs in three times with BOB in between, so her numbers are not all consecutive and a
  // result that simply counts upward would be wrong.
  for (const char* ws : {"A1", "B1", "A2", "A3"}) {
    const auto login = server.Login(ws, ws[0] == 'A' ? "ALICE" : "BOB");
    if (ws[0] == 'A') expected.push_back(login.connection_number);
  }
  auto client = server.Client("B1");
  std::vector<net::ConnectionNumber> connections;
  ASSERT_EQ(client->GetObjectConnectionNumbers("ALICE", net::kObjectTypeUser, 10, connections), net::kSuccess);
  EXPECT_EQ(connections, expected);
  // The maximum cuts the list after the first two numbers and is no error. The name is matched
  // without regard to case.
  ASSERT_EQ(client->GetObjectConnectionNumbers("alice", net::kObjectTypeUser, 2, connections), net::kSuccess);
  EXPECT_EQ(connections, (std::vector<net::ConnectionNumber>{expected[0], expected[1]}));
  // A known user with no login gives success and an empty list; an unknown name, in the last call
  // of this block, is a failure.
  ASSERT_EQ(client->GetObjectConnectionNumbers("SUPERVISOR", net::kObjectTypeUser, 10, connections), net::kSuccess);
  EXPECT_TRUE(connections.empty());
  EXPECT_NE(client->GetObjectConnectionNumbers("NOBODY", net::kObjectTypeUser, 10, connections), net::kSuccess);

  // One read of the table answers every recipient as the call does.
  net::ConnectionTable table;
  ASSERT_EQ(client->ReadConnectionTable(table), net::kSuccess);
  ASSERT_EQ(table.entries.size(), 4u);
  // Strictly rising numbers also rule out duplicates.
  for (std::size_t i = 1; i < table.entries.size(); ++i) {
    EXPECT_LT(table.entries[i - 1].number, table.entries[i].number);
  }
  struct Ask {
    std::string name;
    std::uint16_t type;
    std::uint16_t max;
  };
  // The table has no status to return, so the group ALICE, which the call rejects with
  // kNoSuchObject, must simply give no numbers. The name with a NUL inside is accepted by the
  // call, so it counts only up to the NUL, and the table has to treat it the same way.
  for (const Ask& ask :
       {Ask{"ALICE", net::kObjectTypeUser, 10}, Ask{"alice", net::kObjectTypeUser, 2},
        Ask{"BOB", net::kObjectTypeUser, 10}, Ask{"ALICE", net::kObjectTypeGroup, 10},
        Ask{std::string("BOB\0X", 5), net::kObjectTypeUser, 10}, Ask{"SUPERVISOR", net::kObjectTypeUser, 10}}) {
    ASSERT_EQ(client->GetObjectConnectionNumbers(ask.name, ask.type, ask.max, connections),
              ask.type == net::kObjectTypeGroup ? net::kNoSuchObject : net::kSuccess);
    EXPECT_EQ(table.NumbersOf(ask.name, ask.type, ask.max), connections) << ask.name;
  }
}

TEST(ClientBroadcast, MessagesArriveOnceOldestFirstAndOnlyForLiveConnections) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const auto bob = server.Login("B", "BOB");
  server.Login("A", "ALICE");
  auto alice_client = server.Client("A");
  auto bob_client = server.Client("B");
  // Nobody is logged in on 200. The call as a whole still succeeds, and the failure shows only in
  // that target's place in results.
  const std::vector<net::ConnectionNumber> targets = {bob.connection_number, 200};
  std::vector<std::uint8_t> results;
  ASSERT_EQ(alice_client->SendBroadcastMessage("first", targets, results), net::kSuccess);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], 0);
  EXPECT_NE(results[1], 0);
  ASSERT_EQ(alice_client->SendBroadcastMessage("second", targets, results), net::kSuccess);

  const auto messages = bob_client->TakeBroadcastMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "first");
  EXPECT_EQ(messages[1].text, "second");
  EXPECT_EQ(messages[0].server_name, "TESTSRV");
  // This is the number the message was sent to, not the sender's.
  EXPECT_EQ(messages[0].connection, bob.connection_number);
  // Taking the messages removes them, so a second call finds nothing.
  EXPECT_TRUE(bob_client->TakeBroadcastMessages().empty());
  EXPECT_TRUE(alice_client->TakeBroadcastMessages().empty());
}

TEST(ClientBroadcast, MessagesForAnEarlierLoginOfTheNumberAreNotShown) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const auto bob = server.Login("B", "BOB");
  ASSERT_TRUE(net::QueueBroadcast(server.server_dir(), bob.connection_number, "for bob"));
  ASSERT_TRUE(net::CloseConnection(server.server_dir(), bob.connection_number));
  // With the connection closed there is no login to deliver to, and queueing fails at once.
  EXPECT_FALSE(net::QueueBroadcast(server.server_dir(), bob.connection_number, "late"));
  const auto alice = server.Login("A", "ALICE");
  // ALICE has to get BOB's old number, or the message waiting there could not reach her in any
  // case.
  ASSERT_EQ(alice.connection_number, bob.connection_number);
  EXPECT_TRUE(server.Client("A")->TakeBroadcastMessages().empty());
}

TEST(ClientBroadcast, AStationWhoseConnectionWasClearedLeavesTheNewHoldersMessages) {
  TempServer server;
  server.AddUser("ALICE");
  server.AddUser("BOB");
  const auto alice = server.Login("A", "ALICE");
  ASSERT_TRUE(net::CloseConnection(server.server_dir(), alice.connection_number));
  const auto bob = server.Login("B", "BOB");
  ASSERT_EQ(bob.connection_number, alice.connection_number);
  ASSERT_TRUE(net::QueueBroadcast(server.server_dir(), bob.connection_number, "for bob"));

  // The shell of ALICE still holds the number that now belongs to BOB. She asks first on purpose:
  // her call must neither show his message nor remove it, which the following call from B proves.
  EXPECT_TRUE(server.Client("A")->TakeBroadcastMessages().empty());
  const auto messages = server.Client("B")->TakeBroadcastMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "for bob");
}

// Any station may write into a broadcast folder: what it planted is shown
// as a broadcast holds it, cut at the first NUL and to its length.
TEST(ClientBroadcast, APlantedMessageIsCutAsABroadcast) {
  TempServer server;
  server.AddUser("BOB");
  const auto bob = server.Login("B", "BOB");
  // Message files carry the token of the login in their names. The planted files need the right
  // one, or they would be passed over as meant for an earlier login.
  const auto record = net::ReadConnection(server.server_dir(), bob.connection_number);
  ASSERT_TRUE(record);
  const fs::path folder = server.server_dir() / "MSG" / std::to_string(bob.connection_number);
  fs::create_directories(folder);
  WriteText(folder / (record->token + "-1.MSG"), std::string(1000, 'A'));
  WriteText(folder / (record->token + "-2.MSG"), std::string("before\0after", 12));

  const auto messages = server.Client("B")->TakeBroadcastMessages();
  ASSERT_EQ(messages.size(), 2u);
  // 1000 characters are cut to the length a broadcast may have, and the second file ends at its
  // NUL. The numbers in the file names fix the order of the two.
  EXPECT_EQ(messages[0].text, std::string(net::kMaxBroadcastLength, 'A'));
  EXPECT_EQ(messages[1].text, "before");
}

TEST(ClientFiles, FileServerFileCopyCopiesTheWholeCountOrFails) {
  TempServer server;
  const fs::path source = server.root() / "source.bin";
  const fs::path target = server.root() / "target.bin";
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7);
  WriteText(source, content);
  // Copying works on open descriptors alone, so a client without a workstation directory is
  // enough.
  net::EmulatedNetWare client(server.root() / "nowhere");  // needs no shell
  const int in = ::open(source.c_str(), O_RDONLY);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  std::uint64_t copied = 0;
  EXPECT_EQ(client.FileServerFileCopy(in, out, 0, 0, content.size(), copied), net::kSuccess);
  EXPECT_EQ(copied, content.size());
  // From offset 100 the source has only 299900 bytes left, fewer than the 300000 asked for. The
  // call reports an error, but copied tells how far it got and the bytes written stay in the
  // target, as the comparison below shows.
  EXPECT_EQ(client.FileServerFileCopy(in, out, 100, content.size(), content.size(), copied), net::kIoError);
  EXPECT_EQ(copied, content.size() - 100);
  ::close(in);
  ::close(out);
  EXPECT_EQ(ReadText(target), content + content.substr(100));

  // Between file systems (where the kernel cannot copy, the read/write path).
  const fs::path other = fs::path("/dev/shm") / ("kestrel-copy-" + std::to_string(::getpid()));
  if (fs::is_directory("/dev/shm")) {
    WriteText(other, content);
    const int from = ::open(other.c_str(), O_RDONLY);
    // Emptied first, because the target still holds 599900 bytes from the copies above and only
    // 300000 are written now.
    const int to = ::open(target.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(from, 0);
    EXPECT_EQ(client.FileServerFileCopy(from, to, 0, 0, content.size(), copied), net::kSuccess);
    ::close(from);
    ::close(to);
    fs::remove(other);
    EXPECT_EQ(ReadText(target), content);
  }

  // A descriptor that is no file fails.
  EXPECT_NE(client.FileServerFileCopy(-1, -1, 0, 0, 10, copied), net::kSuccess);
}

TEST(ClientAddress, InternetAddressInWireOrderAndItsDisplay) {
  TempServer server({.network = 0x0001BEEF});
  server.AddUser("ALICE");
  server.CreateWorkstation("A", net::NodeAddress{0x00, 0x00, 0x1B, 0x12, 0x00, 0x56});
  const auto login = server.Login("A", "ALICE");
  auto client = server.Client("A");
  net::NetworkNumber network{};
  net::NodeAddress node{};
  std::uint16_t socket = 0;
  ASSERT_EQ(client->GetInternetAddress(login.connection_number, network, node, socket), net::kSuccess);
  EXPECT_EQ(network, (net::NetworkNumber{0x00, 0x01, 0xBE, 0xEF}));
  EXPECT_EQ(node, (net::NodeAddress{0x00, 0x00, 0x1B, 0x12, 0x00, 0x56}));
  // The socket arrives in wire order like the two addresses, so it has to be swapped before it can
  // be compared as a number.
  EXPECT_EQ(net::IntSwap(socket), 0x4003);

  // Shown as the connection window does: little-endian reads, then swapped.
  const auto little32 = [](const std::uint8_t* b) {
    // The top byte becomes unsigned before the shift; as an int, a byte of 0x80 or more would be
    // moved into the sign bit.
    return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
  };
  // The bytes 00 01 BE EF read as little-endian give 0xEFBE0100, and the swap turns this into
  // 0x0001BEEF, shown as 1BEEF.
  EXPECT_EQ(text::HexId(net::LongSwap(little32(network.data()))), "1BEEF");
  // The node is shown in two parts, four bytes and two: 00 00 1B 12 becomes 1B12 and 00 56 becomes
  // 56. HexId drops the leading zeros of each part, so the joined text is 1B1256.
  EXPECT_EQ(text::HexId(net::LongSwap(little32(node.data()))) +
                text::HexId(net::IntSwap(static_cast<std::uint16_t>(node[4] | node[5] << 8))),
            "1B1256");
  EXPECT_NE(client->GetInternetAddress(77, network, node, socket), net::kSuccess);
}

// Checked while compiling, so a wrong swap stops the build before any test runs.
static_assert(net::LongSwap(0x12345678u) == 0x78563412u);
static_assert(net::IntSwap(0x1234u) == 0x3412u);

}  // namespace
