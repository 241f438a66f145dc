// Server selection and the NetWare version checks, on workstations attached
// to several temporary servers.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

#include "net/workstation.h"
#include "session/server_selection.h"
#include "session/startup.h"
#include "session_fixture.h"
#include "text/hex_id.h"

namespace session {
namespace {

namespace fs = std::filesystem;
using platform::Answer;
using platform::Icon;
using session_testing::SessionServer;
using session_testing::Station;

// Tells which server currently answers the client. The name is read as a zero-terminated string
// from the start of the record, and the buffer is zeroed beforehand.
std::string PreferredServerName(net::NetWareClient& client) {
  std::array<std::uint8_t, net::kServerInformationSize> information{};
  EXPECT_EQ(client.GetServerInformation(information), net::kSuccess);
  return std::string(reinterpret_cast<const char*>(information.data()));
}

// One workstation attached to SRVA, SRVB and SRVC as connection ids 2, 5
// and 7 (SRVA the default).
class ThreeServers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"SRVA", "SRVB", "SRVC"}) {
      testing_support::TempServerOptions options;
      options.name = name;
      // Held by pointer, so a server keeps its address while the vector grows.
      servers_.push_back(std::make_unique<SessionServer>(options));
      servers_.back()->AddUser("ALICE");
    }
    station_ = &servers_[0]->LoginStation("ALICE");
    // The second and third servers log in at the same station directory, giving one workstation
    // three attachments instead of three workstations.
    servers_[1]->LoginAt(station_->dir, "ALICE", false);
    servers_[2]->LoginAt(station_->dir, "ALICE", false);
    // The ids 1, 2 and 3 become 2, 5 and 7, with gaps, so code that mistakes a menu position for a
    // connection id fails. Attachments, drives and the default must change together: a drive left
    // at id 1 would belong to no server.
    const auto renumbered = net::UpdateWorkstation(station_->dir, [](net::WorkstationState& state) {
      const auto id_for = [](net::ConnectionId id) -> net::ConnectionId { return id == 1 ? 2 : id == 2 ? 5 : 7; };
      for (net::Attachment& attachment : state.attachments) attachment.id = id_for(attachment.id);
      for (net::DriveMapping& drive : state.drives) drive.connection_id = id_for(drive.connection_id);
      state.default_connection = id_for(state.default_connection);
      return net::Outcome{};
    });
    ASSERT_TRUE(renumbered) << renumbered.error();
    // Created but not started, after the renumbering. The tests call ConnectPreferredServer
    // themselves and can set the remembered name first.
    session_ = std::make_unique<Session>(*station_->client, station_->desktop, station_->SettingsFile());
  }

  std::vector<std::unique_ptr<SessionServer>> servers_;
  Station* station_ = nullptr;
  // Declared last and so destroyed first: it was built on the client and desktop of a station that
  // comes from servers_[0].
  std::unique_ptr<Session> session_;
};

TEST_F(ThreeServers, AttachedServersFillTheFirstItemsInConnectionOrder) {
  session_->options.PreferredServer = "SRVB";
  ASSERT_TRUE(ConnectPreferredServer(*session_));
  const settings::ServerMenuItems& menu = session_->options.ServerMenu;
  const char* expected[] = {"SRVA", "SRVB", "SRVC"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu[i].caption, expected[i]);
    EXPECT_TRUE(menu[i].visible);
    // Exactly one of the three is checked, the remembered SRVB in the middle, so neither the first
    // nor the last attachment can pass by chance.
    EXPECT_EQ(menu[i].checked, i == 1);
  }
  for (std::size_t i = 3; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].caption, "[Server_Name]") << "item " << i + 1 << " stays as it was";
    EXPECT_FALSE(menu[i].visible);
    EXPECT_FALSE(menu[i].checked);
  }
  EXPECT_EQ(session_->options.PreferredServer, "SRVB");
  EXPECT_EQ(PreferredServerName(*station_->client), "SRVB") << "later calls go to the chosen server";
  EXPECT_TRUE(station_->desktop.boxes().empty());
}

TEST_F(ThreeServers, StartOnTheRememberedServerFindsItsSysDriveAndMail) {
  // The name has to be in the file before Start, which reads the settings itself; the temporary
  // stream is closed by the end of this statement.
  std::ofstream(station_->SettingsFile()) << "[Kestrel]\nPreferredServer=SRVC\n";
  // The fixture's own session is ended first, so that only the one created by Start works on this
  // station.
  session_.reset();
  const StartUpResult started = station_->Start();
  ASSERT_TRUE(started);
  const Session& s = *started.session;
  EXPECT_EQ(s.options.PreferredServer, "SRVC");
  EXPECT_EQ(s.identity.SysDrive, "G:") << "F: reaches SYS: of SRVA; the lowest free letter is mapped to SRVC";
  // Not zero because the drive was newly mapped; a drive that already existed would have left the
  // handle at 0.
  EXPECT_NE(s.TempDirHandle, 0);
  const net::ResolvedPath mail_dir = station_->client->ResolvePath(s.identity.MailDir);
  ASSERT_TRUE(mail_dir.ok) << mail_dir.error;
  // The object id is kept as hexadecimal text and must be parsed back to find the directory on
  // SRVC. Both sides are compared as places on disk, since one of them was resolved from a NetWare
  // path.
  EXPECT_TRUE(fs::equivalent(mail_dir.host_path, servers_[2]->MailDir(*text::ParseHexId(s.identity.OwnObjectId))));
}

TEST_F(ThreeServers, RememberedNameMatchesWithoutTrailingBlanks) {
  // The stored name is replaced as well: after the match it is the attached server's own name,
  // without the blanks.
  session_->options.PreferredServer = "SRVC   ";
  ASSERT_TRUE(ConnectPreferredServer(*session_));
  EXPECT_TRUE(session_->options.ServerMenu[2].checked);
  EXPECT_EQ(session_->options.PreferredServer, "SRVC");
}

// Both names lead to the default server. A real name that is not attached is reported, while the
// placeholder "[Default_Server_Name]" stands for no choice made and passes without a box.
TEST_F(ThreeServers, ServerNotAttachedShowsTheBoxOnceAndChecksTheDefault) {
  struct Case {
    const char* remembered;
    std::size_t boxes;
  };
  for (const Case& c : {Case{"GONE", 1}, Case{"[Default_Server_Name]", 0}}) {
    SCOPED_TRACE(c.remembered);
    // A new desktop and session for each case, so the box count starts at 0 and no checked item is
    // carried over.
    testing_support::ScriptedDesktop desktop;
    Session session(*station_->client, desktop, station_->SettingsFile());
    session.options.PreferredServer = c.remembered;
    if (c.boxes == 1) desktop.ExpectBox(Answer::Ok);
    ASSERT_TRUE(ConnectPreferredServer(session));
    // Fatal on a mismatch, because the first box is accessed by index below.
    ASSERT_EQ(desktop.boxes().size(), c.boxes);
    if (c.boxes == 1) {
      const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
      EXPECT_EQ(box.text,
                "Your INI file dos'nt point to any available File Servers.\r\n              (You may not be logged "
                "into it)\r\n\r\nKestrel will connect to your default server.");
      EXPECT_EQ(box.title, "Kestrel Information !");
      EXPECT_EQ(box.icon, Icon::Information);
    }
    // This box only informs and start-up goes on, so there is no beep, unlike the refusals in the
    // version test, which beep once.
    EXPECT_EQ(desktop.beeps(), 0);
    EXPECT_EQ(session.options.PreferredServer, "SRVA");
    EXPECT_TRUE(session.options.ServerMenu[0].checked);
    EXPECT_FALSE(session.options.ServerMenu[1].checked);
  }
}

// The major number decides: 1 and 5 are refused, 2 and 3 start. Version 4 starts only if the
// bindery answers, so 4.10 appears twice with opposite outcomes.
TEST(ServerVersionTest, VersionsTwoToFourPassAndFourNeedsTheBindery) {
  struct Case {
    const char* version;
    bool bindery;
    StartUpOutcome outcome;
    // Empty when the server is accepted; the loop takes that as its sign that no box may appear.
    std::string text;
  };
  const std::string unsupported = "\r\n\r\nThis Version Is Not Supported.";
  const Case cases[] = {
      {"1.10", true, StartUpOutcome::ServerRefused, "Server TESTSRV Is Running Personel Netware." + unsupported},
      {"2.15", true, StartUpOutcome::Started, ""},
      {"3.12", true, StartUpOutcome::Started, ""},
      {"4.10", true, StartUpOutcome::Started, ""},
      {"4.10", false, StartUpOutcome::ServerRefused,
       "Netware V4 Detected.\r\n\r\n      The server is not responding correctly to bindery requests Please check "
       "that Bindery Emulation is set for this particular tree.\r\n\r\nAsk your SUPERVISOR to set the Bindery "
       "Context.\r\nConsole command Eg. (SET BINDERY CONTEXT=OU=branch.O=company)"},
      {"5.00", true, StartUpOutcome::ServerRefused, "Server TESTSRV Is Running Netware V 5" + unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.bindery ? " with bindery" : " without bindery"));
    testing_support::TempServerOptions options;
    options.version = c.version;
    options.bindery = c.bindery;
    SessionServer server(options);
    server.AddUser("ALICE", 0x100);
    server.AddUser("ZED", 0x200);  // the last user in scan order starts too
    Station& station = server.LoginStation("ZED");
    // The answer is queued before Start because the box is shown during that call, and only for
    // the cases that are refused.
    if (!c.text.empty()) station.desktop.ExpectBox(Answer::Ok);
    const StartUpResult started = station.Start();
    EXPECT_EQ(started.outcome, c.outcome);
    if (c.text.empty()) {
      EXPECT_TRUE(station.desktop.boxes().empty());
    } else {
      station.ExpectOnlyBox("Network Error !", c.text, Icon::Stop);
      EXPECT_EQ(station.desktop.boxes()[0].box.text, c.text);
      EXPECT_EQ(station.desktop.beeps(), 1);
    }
  }
}

// CheckServerVersion, called on its own, writes "V5", whereas the refusal during Start reads "V
// 5". The two texts differ by that blank and must not be merged into one.
TEST(ServerVersionTest, VersionCheckWritesTheNumberWithoutABlank) {
  testing_support::TempServerOptions options;
  options.version = "5.00";
  SessionServer server(options);
  server.AddUser("ALICE");
  Station& station = server.LoginStation("ALICE");
  Session session(*station.client, station.desktop, station.SettingsFile());
  // Set by hand because this session never went through the server selection; the name is part of
  // the expected text.
  session.options.PreferredServer = "TESTSRV";
  station.desktop.ExpectBox(Answer::Ok);
  EXPECT_FALSE(CheckServerVersion(session));
  station.ExpectOnlyBox("Network Error !", "Server TESTSRV Is Running Netware V5\r\n\r\nThis Version Is Not Supported.",
                        Icon::Stop);
}

}  // namespace
}  // namespace session
