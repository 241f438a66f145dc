// The window's looks at the share off its thread: one look at a time, a
// late count for an older state dropped; the program on a share mounted
// with sshfs whose server stops answering (the window goes on, the mail is
// found once it answers again) or whose mount dies and comes back (told
// once each way). Runs on a private session bus with a stub notification
// service.

#include "app/share_watch.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "eventually.h"
#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"
#include "notification_stub.h"
#include "null_netware.h"
#include "platform/qt/notifications.h"
#include "scripted_desktop.h"
#include "session/startup.h"
#include "sshfs_share.h"
#include "text/hex_id.h"
#include "ui/master_form.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Eventually;

// A mail directory whose looks wait until the test lets them go on. The
// looks run in another process: each is noted in a file, and the gate is
// a file too.
class HeldShare final : public testing_support::NullNetWare {
 public:
  explicit HeldShare(fs::path dir) : dir_(std::move(dir)) {}

  net::ResolvedPath ResolvePath(std::string_view) override {
    std::ofstream(dir_ / "looks", std::ios::app) << "look\n";
    while (!fs::exists(dir_ / "gate")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    net::ResolvedPath path;
    path.ok = true;
    path.host_path = dir_.string();
    return path;
  }
  int Looks() const {
    std::ifstream file(dir_ / "looks");
    int count = 0;
    for (std::string line; std::getline(file, line);) ++count;
    return count;
  }
  void Release() const { std::ofstream(dir_ / "gate") << ""; }

 private:
  fs::path dir_;
};

TEST(ShareWatch, OneLookAtATimeAndALateCountForAnOlderStateIsDropped) {
  const fs::path dir = fs::temp_directory_path() / ("share-watch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "MAIL00.IN") << "x";
  std::ofstream(dir / "MAIL01.IN") << "x";
  auto owned = std::make_unique<HeldShare>(dir);
  HeldShare& share = *owned;
  std::vector<app::ShareLook> looks;
  {
    app::ShareWatch watch(std::move(owned));
    QObject::connect(&watch, &app::ShareWatch::Looked, [&](const app::ShareLook& look) { looks.push_back(look); });
    watch.SetMailDir("F:\\MAIL\\1\\");
    watch.Ask(app::ShareWatch::kTimedCheck);
    ASSERT_TRUE(Eventually([&] { return share.Looks() == 1; }));
    // Asked again while the look waits: nothing more is started meanwhile.
    watch.Ask(app::ShareWatch::kTimedCheck);
    watch.Ask(app::ShareWatch::kBroadcasts);
    QTest::qWait(200);
    EXPECT_EQ(share.Looks(), 1);
    EXPECT_FALSE(watch.Idle());
    // The window counted itself meanwhile: the waiting look's count is old.
    watch.NewGeneration();
    watch.Ask(app::ShareWatch::kCount);
    share.Release();
    ASSERT_TRUE(Eventually([&] { return watch.Idle(); }));
    EXPECT_EQ(share.Looks(), 2);  // what was asked meanwhile, once
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_FALSE(looks[0].counted) << "the late count was shown";
    EXPECT_EQ(looks[0].waiting, 2);
    EXPECT_TRUE(looks[1].counted);
    EXPECT_TRUE(looks[1].timed);
    EXPECT_EQ(looks[1].waiting, 2);
    EXPECT_TRUE(watch.Reachable());
  }
  fs::remove_all(dir);
}

// ALICE's program in this process, her server on mount 0 of an sshfs share,
// her workstation on the local disk.
class ShareTroubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = share_.Start()) GTEST_SKIP() << *why;
    server_dir_ = share_.mount(0) / "SRV";
    ASSERT_TRUE(net::CreateServer(server_dir_, {.name = "SRV"}));
    const auto id = net::AddUser(server_dir_, "ALICE");
    ASSERT_TRUE(id) << id.error();
    id_ = text::HexId(id.value());
    station_ = share_.root() / "WS-A";
    ASSERT_TRUE(net::Login(station_, server_dir_, "ALICE"));
    fs::copy_file(KESTREL_HELP_FILE, server_dir_ / "SYS" / "PUBLIC" / "KESTREL.HLP");
    client_ = std::make_unique<net::EmulatedNetWare>(station_);
    controller_ = std::make_unique<app::MainController>(*client_, desktop_, station_, "/opt/kestrel/bin/kestrel");
    ASSERT_EQ(controller_->Start(session::ShellArgument()), std::nullopt);
    controller_->BroadcastTimer().stop();
    ASSERT_TRUE(Eventually([&] { return controller_->Watch().Idle(); }));
    controller_->BroadcastTimer().start(100);
  }
  void TearDown() override {
    if (controller_) controller_->EndWithoutQuestion();
  }

  // A message put straight into the served folder, past both mounts.
  void MailOnTheServer(int slot) {
    std::ofstream(share_.served() / "SRV" / "SYS" / "MAIL" / id_ / ("MAIL0" + std::to_string(slot) + ".IN")) << "x";
  }
  void Tick() { QMetaObject::invokeMethod(&controller_->MailCheckTimer(), "timeout"); }
  QString MailerInfo() { return controller_->Form().MailerInfo()->text(); }
  int Notices(const QString& ending) {
    int count = 0;
    for (const auto& call : service_.calls) count += call.body.endsWith(ending) ? 1 : 0;
    return count;
  }

  testing_support::NotificationStub service_;
  testing_support::SshfsShare share_;
  fs::path server_dir_;
  fs::path station_;
  std::string id_;
  testing_support::ScriptedDesktop desktop_;
  std::unique_ptr<net::EmulatedNetWare> client_;
  std::unique_ptr<app::MainController> controller_;
};

TEST_F(ShareTroubleTest, AStoppedServerLeavesTheWindowGoingAndTheNextLookAfterItResumesFindsTheMail) {
  ASSERT_TRUE(share_.StopServer(0));
  Tick();  // the timed check and a broadcast look now wait on the share
  QTest::qWait(300);
  EXPECT_FALSE(controller_->Watch().Idle());
  // The window's thread answers meanwhile: a menu opens and closes.
  QMenu* help = controller_->Form().Menus().HelpMenu;
  help->popup(QPoint(0, 0));
  ASSERT_TRUE(Eventually([&] { return help->isVisible(); }));
  help->close();
  EXPECT_TRUE(MailerInfo().startsWith(QStringLiteral(" 0 "))) << MailerInfo().toStdString();

  MailOnTheServer(0);
  ASSERT_TRUE(share_.ContinueServer(0));
  Tick();
  EXPECT_TRUE(Eventually([&] { return MailerInfo().startsWith(QStringLiteral(" 1 ")); })) << MailerInfo().toStdString();
  EXPECT_TRUE(controller_->Form().Menus().ReadMailMenu->isEnabled());
}

TEST_F(ShareTroubleTest, AMountThatDiesIsToldOnceAndOnceWhenItIsBackWithTheMailFoundThen) {
  const QString gone = QStringLiteral("The file server SRV cannot be reached.");
  const QString back = QStringLiteral("The file server SRV can be reached again.");
  MailOnTheServer(0);
  ASSERT_TRUE(share_.KillMount(0));
  ASSERT_TRUE(Eventually([&] { return Notices(gone) == 1; }));
  QTest::qWait(300);  // more looks meanwhile, each finding the share gone
  EXPECT_EQ(Notices(gone), 1);
  EXPECT_TRUE(controller_->Tray().ToolTip().endsWith(gone)) << controller_->Tray().ToolTip().toStdString();
  // The status keeps its described text.
  Tick();
  QTest::qWait(500);  // several looks, the tick's among them
  EXPECT_TRUE(MailerInfo().startsWith(QStringLiteral(" 0 Mail Messages Waiting."))) << MailerInfo().toStdString();

  ASSERT_TRUE(share_.Remount(0));
  ASSERT_TRUE(Eventually([&] { return Notices(back) == 1; }));
  QTest::qWait(300);
  EXPECT_EQ(Notices(back), 1);
  EXPECT_EQ(Notices(gone), 1);
  EXPECT_FALSE(controller_->Tray().ToolTip().contains(gone));
  Tick();
  EXPECT_TRUE(Eventually([&] { return MailerInfo().startsWith(QStringLiteral(" 1 ")); })) << MailerInfo().toStdString();
  EXPECT_TRUE(desktop_.boxes().empty());
}

}  // namespace
