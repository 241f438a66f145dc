// The rights mask and the drive search against a client whose answers the
// test sets: rights short of one bit, and drive tables the emulated
// workstation cannot produce.
#include <gtest/gtest.h>

#include <map>

#include "null_netware.h"
#include "session/startup.h"

namespace session {
namespace {

// One row of the scripted drive table: the server connection a letter belongs to and the directory
// it reaches.
struct Drive {
  net::ConnectionId connection = 0;
  std::string path;  // "" = not mapped
};

// Takes its other answers from NullNetWare and scripts just the rights query and the calls used to
// look for a drive and map one.
class ScriptedClient final : public testing_support::NullNetWare {
 public:
  std::uint8_t rights = 0;
  net::Status rights_status = net::kSuccess;
  std::string rights_path;
  net::ConnectionId default_connection = 1;
  std::map<char, Drive> drives;  // letters not listed are free
  net::Status alloc_status = net::kSuccess;
  // Letters in the order a mapping was asked for, refused requests included.
  std::vector<char> allocated;

  net::Status GetEffectiveDirectoryRights(net::DirectoryHandle, const std::string& path, std::uint8_t& out) override {
    rights_path = path;
    // The mask is delivered even with a failing status. The case 0xFF with kInvalidPath relies on
    // this: all the bits are there and only the status can cause the refusal.
    out = rights;
    return rights_status;
  }
  net::ConnectionId GetDefaultConnectionID() override { return default_connection; }
  net::Status GetDriveInformation(std::uint8_t drive, net::ConnectionId& connection,
                                  net::DirectoryHandle& handle) override {
    // Drive numbers count from 0 for A:, so F: is 5.
    const auto found = drives.find(static_cast<char>('A' + drive));
    // 0 reports a free letter; connection and handle are left untouched.
    if (found == drives.end()) return 0;
    connection = found->second.connection;
    handle = static_cast<net::DirectoryHandle>(drive + 1);  // one handle per drive
    return net::kDrivePermanent;
  }
  net::Status GetDirectoryPath(net::DirectoryHandle handle, std::string& path) override {
    // Undoes the numbering of GetDriveInformation: F: has handle 6, and 'A' + 6 - 1 is 'F' again.
    // A handle that belongs to no listed drive makes at() throw, which fails the test.
    path = drives.at(static_cast<char>('A' + handle - 1)).path;
    return net::kSuccess;
  }
  net::Status AllocTemporaryDirectoryHandle(net::DirectoryHandle, const std::string& path, char letter,
                                            net::DirectoryHandle& handle, std::uint8_t&) override {
    EXPECT_EQ(path, "SYS:");
    allocated.push_back(letter);
    // Set even when alloc_status is a failure, so the test can see whether FindSysDrive lets the
    // handle of a refused mapping through.
    handle = 42;
    return alloc_status;
  }

  int GetNetWareShellVersion(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 1; }
};

// The needed mask is 0x5F, six bits. Six of the refused cases clear one of them each: 0x5E lacks
// 0x01, 0x5D 0x02, 0x5B 0x04, 0x57 0x08, 0x4F 0x10 and 0x1F 0x40. 0xFF passes because extra bits
// do no harm, and 0xA0 holds nothing but the two extra bits.
TEST(MailRightsTest, EveryOneOfTheSixRightsIsNeeded) {
  struct Case {
    std::uint8_t rights;
    net::Status status;
    bool refused;
  };
  const Case cases[] = {
      {0x5F, net::kSuccess, false},    {0xFF, net::kSuccess, false}, {0x5E, net::kSuccess, true},  // no read
      {0x5D, net::kSuccess, true},     {0x5B, net::kSuccess, true},  {0x57, net::kSuccess, true},
      {0x4F, net::kSuccess, true},     {0x1F, net::kSuccess, true},  {0xA0, net::kSuccess, true},
      {0xFF, net::kInvalidPath, true},
  };
  for (const Case& c : cases) {
    ScriptedClient client;
    client.rights = c.rights;
    client.rights_status = c.status;
    const Refusal refusal = CheckMailRights(client, "1");
    EXPECT_EQ(static_cast<bool>(refusal), c.refused) << std::hex << int{c.rights} << " status " << c.status;
    EXPECT_EQ(client.rights_path, "SYS:\\MAIL\\1");
    if (c.refused) {
      EXPECT_EQ(refusal.outcome, StartUpOutcome::NoRights);
    }
  }
}

TEST(SysDriveTest, SearchRunsFromZDownAndMapsTheLowestFreeLetter) {
  struct Case {
    const char* name;
    std::map<char, Drive> drives;
    net::Status alloc_status;
    const char* sys_drive;  // "" = refused
    std::vector<char> allocated;
  };
  std::map<char, Drive> all_busy;
  // Connection 2 is not the default connection 1, so these drives occupy every letter without
  // being usable, although their path is SYS:.
  for (char letter = 'F'; letter <= 'Z'; ++letter) all_busy[letter] = {2, "SYS:"};  // another server
  std::map<char, Drive> busy_but_h = all_busy;
  // With H and Q both free, a mapping that followed the downward order of the search would take Q;
  // H is expected.
  busy_but_h.erase('H');
  busy_but_h.erase('Q');
  // In the first case P: reaches SYS:PUBLIC and still wins over F:, so a directory below SYS: is
  // enough. In the refused mapping only F is recorded: no second letter is tried after a failure.
  const Case cases[] = {
      {"the highest letter reaching SYS: wins", {{'F', {1, "SYS:"}}, {'P', {1, "SYS:PUBLIC"}}}, 0, "P:", {}},
      {"other servers and volumes are passed by",
       {{'Z', {2, "SYS:"}}, {'Y', {1, "VOL1:"}}, {'G', {1, "SYS:MAIL"}}},
       0,
       "G:",
       {}},
      {"none: the lowest free letter is mapped", {{'F', {2, "SYS:"}}, {'G', {1, "VOL1:"}}}, 0, "H:", {'H'}},
      {"the lowest of several free letters", busy_but_h, 0, "H:", {'H'}},
      {"no free letter", all_busy, 0, "", {}},
      {"the mapping refused", {}, net::kNoMoreHandles, "", {'F'}},
      {"drives below F are not the program's", {{'E', {1, "SYS:"}}, {'D', {1, "SYS:"}}}, 0, "F:", {'F'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client;
    client.drives = c.drives;
    client.alloc_status = c.alloc_status;
    // A leftover value, so that the refused cases prove the name is cleared and not merely left
    // alone.
    std::string sys_drive = "stale";
    net::DirectoryHandle handle = 0;
    const Refusal refusal = FindSysDrive(client, "MAIN", sys_drive, handle);
    EXPECT_EQ(sys_drive, c.sys_drive);
    EXPECT_EQ(client.allocated, c.allocated);
    // Only a new mapping yields a handle. When P: is found, its own handle 16 must not be passed
    // on, and the result stays 0.
    EXPECT_EQ(handle, (!c.allocated.empty() && c.alloc_status == net::kSuccess) ? 42 : 0);
    EXPECT_EQ(static_cast<bool>(refusal), std::string(c.sys_drive).empty());
    if (refusal) {
      EXPECT_EQ(refusal.box.text, "Unable To Attach Server MAIN\r\n\r\nCheck You Are Logged In With Correct Rights.");
    }
  }
}

TEST(SysDriveTest, TheServerInUseIsSearched) {
  ScriptedClient client;
  // Both drives reach SYS:, but on different servers. If connection 1 were still the one searched,
  // K: would be passed by and F: found.
  client.drives = {{'F', {1, "SYS:"}}, {'K', {3, "SYS:"}}};
  client.default_connection = 3;  // the preferred server's, once it is set
  std::string sys_drive;
  net::DirectoryHandle handle = 0;
  EXPECT_FALSE(FindSysDrive(client, "B", sys_drive, handle));
  EXPECT_EQ(sys_drive, "K:");
}

}  // namespace
}  // namespace session
