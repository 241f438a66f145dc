// Broadcasts reaching the running program: an administrator's `nwemu send`
// and a sender's new-mail notice each shown once as a desktop notice, from
// the program's own short poll and from the mail-check tick; the window of
// our own when no notification service answers; the shipped sound. Runs on
// a private session bus (dbus-run-session) that starts no services.

#include "app/main_controller.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/delivery.h"
#include "eventually.h"
#include "notification_stub.h"
#include "platform/qt/notifications.h"
#include "platform/sound_file.h"
#include "scripted_desktop.h"
#include "session/startup.h"
#include "ui/master_form.h"
#include "temp_server.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProgram[] = "/opt/kestrel/bin/kestrel";

using testing_support::Eventually;

class BroadcastsTest : public ::testing::Test {
 protected:
  BroadcastsTest() {
    alice_ = server_.AddUser("ALICE");
    bob_ = server_.AddUser("BOB");
    server_.LoginWorkstation("A", "ALICE");
    server_.LoginWorkstation("B", "BOB");
    fs::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
    client_ = server_.Client("A");
  }
  void SetUp() override {
    controller_ = std::make_unique<app::MainController>(*client_, desktop_, server_.Workstation("A"), kProgram);
  }
  void TearDown() override {
    if (controller_) controller_->EndWithoutQuestion();
  }

  // The program started, polling for broadcasts every 20 ms instead of 5 s.
  void Start() {
    ASSERT_EQ(controller_->Start(session::ShellArgument()), std::nullopt);
    controller_->BroadcastTimer().setInterval(20);
  }

  // The administrator's command, as run from a shell.
  void NwemuSend(const QString& text, const QString& user) {
    QProcess nwemu;
    nwemu.start(QStringLiteral(NWEMU_BINARY),
                {QStringLiteral("send"), QString::fromStdString(server_.server_dir().string()), text, user});
    ASSERT_TRUE(nwemu.waitForFinished(30000));
    ASSERT_EQ(nwemu.exitCode(), 0) << nwemu.readAllStandardError().toStdString();
  }

  // Waits a few more polls: nothing shown twice meanwhile.
  void SeveralPolls() { QTest::qWait(200); }

  testing_support::TempServer server_;
  net::ObjectId alice_ = 0, bob_ = 0;
  testing_support::ScriptedDesktop desktop_;
  std::unique_ptr<net::EmulatedNetWare> client_;
  std::unique_ptr<app::MainController> controller_;
};

TEST_F(BroadcastsTest, AnNwemuSendWhileTheProgramRunsIsNotifiedOnce) {
  testing_support::NotificationStub service;
  Start();
  // The administrator types UTF-8; the server keeps code page 1252.
  NwemuSend(QStringLiteral("The café closes at 5 & opens at 6 – ½ price"), QStringLiteral("ALICE"));
  ASSERT_TRUE(Eventually([&] { return !service.calls.empty(); }));
  SeveralPolls();
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].summary, QStringLiteral("Message from server TESTSRV"));
  EXPECT_EQ(service.calls[0].body, QStringLiteral("The café closes at 5 &amp; opens at 6 – ½ price"));
  EXPECT_EQ(controller_->Notifications().Window(), nullptr);
  EXPECT_TRUE(client_->TakeBroadcastMessages().empty());  // taken from the server
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(BroadcastsTest, ASendersNewMailNoticeAndAnotherUsersBroadcastEachReachOnlyTheirStation) {
  testing_support::NotificationStub service;
  Start();
  NwemuSend(QStringLiteral("For Bob only"), QStringLiteral("BOB"));
  const fs::path message = server_.root() / "message.nts";
  std::ofstream(message, std::ios::binary) << std::string(128, 'x');
  auto bob = server_.Client("B");
  testing_support::ScriptedDesktop bob_desktop;
  const mail::Identity bob_sends{*bob,  bob_desktop, text::HexId(bob_),
                                 "BOB", "F:",        "F:\\MAIL\\" + text::HexId(bob_) + "\\"};
  ASSERT_TRUE(mail::DeliverToUser(bob_sends, message.string(), "ALICE", text::HexId(alice_), true));
  ASSERT_TRUE(Eventually([&] { return !service.calls.empty(); }));
  SeveralPolls();
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].body, QStringLiteral("You Have Received New Mail From User BOB"));
  const auto bobs = bob->TakeBroadcastMessages();
  ASSERT_EQ(bobs.size(), 1u);  // left for Bob's own program
  EXPECT_EQ(bobs[0].text, "For Bob only");
}

// Beyond the tick: a sender's notice for this user counts the mail at once.
TEST_F(BroadcastsTest, ANewMailNoticeForThisUserRunsTheMailCheckAtOnce) {
  testing_support::NotificationStub service;
  Start();
  controller_->MailCheckTimer().stop();
  SeveralPolls();  // the first display's count is over
  std::ofstream(server_.MailDir(alice_) / "MAIL00.IN", std::ios::binary) << std::string(128, 'x');
  NwemuSend(QStringLiteral("Lunch at noon"), QStringLiteral("ALICE"));
  ASSERT_TRUE(Eventually([&] { return service.calls.size() == 1; }));
  SeveralPolls();
  const QAction& read_mail = *controller_->Form().Menus().ReadMailMenu;
  EXPECT_FALSE(read_mail.isEnabled()) << "another broadcast counted the mail";
  NwemuSend(QStringLiteral("You Have Received New Mail From User BOB"), QStringLiteral("ALICE"));
  ASSERT_TRUE(Eventually([&] { return service.calls.size() == 2; }));
  EXPECT_TRUE(read_mail.isEnabled());
  EXPECT_TRUE(controller_->Form().MailerInfo()->text().contains(QStringLiteral(" 1 Mail Messages Waiting.")))
      << controller_->Form().MailerInfo()->text().toStdString();
}

TEST_F(BroadcastsTest, TheMailCheckTickAlsoShowsWaitingBroadcastsInTheirOrder) {
  testing_support::NotificationStub service;
  Start();
  controller_->BroadcastTimer().stop();
  NwemuSend(QStringLiteral("first"), QStringLiteral("ALICE"));
  NwemuSend(QStringLiteral("second"), QStringLiteral("ALICE"));
  SeveralPolls();
  EXPECT_TRUE(service.calls.empty());  // neither timer has ticked
  controller_->MailCheckTimer().setInterval(20);
  controller_->MailCheckTimer().start();
  ASSERT_TRUE(Eventually([&] { return service.calls.size() >= 2; }));
  SeveralPolls();
  ASSERT_EQ(service.calls.size(), 2u);
  EXPECT_EQ(service.calls[0].body, QStringLiteral("first"));
  EXPECT_EQ(service.calls[1].body, QStringLiteral("second"));
}

TEST_F(BroadcastsTest, WithNoNotificationServiceTheBroadcastShowsOnceInAWindowOfOurOwn) {
  Start();  // nothing owns the service's name on this bus, and nothing is started for it
  NwemuSend(QStringLiteral("Fire drill at noon"), QStringLiteral("ALICE"));
  ASSERT_TRUE(Eventually([&] { return controller_->Notifications().Window() != nullptr; }));
  SeveralPolls();
  platform::qt::NoticeWindow* window = controller_->Notifications().Window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(window->Text().count(QStringLiteral("Fire drill at noon")), 1);
  EXPECT_TRUE(window->Text().contains(QStringLiteral("Message from server TESTSRV")));
  EXPECT_TRUE(controller_->Form().isVisible());  // the main window goes on as before
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(BroadcastsTest, BeforeStartUpNothingIsTakenFromTheServer) {
  testing_support::NotificationStub service;
  NwemuSend(QStringLiteral("early"), QStringLiteral("ALICE"));
  controller_->PollBroadcasts();
  SeveralPolls();
  EXPECT_TRUE(service.calls.empty());
  Start();
  ASSERT_TRUE(Eventually([&] { return service.calls.size() == 1; }));
  EXPECT_EQ(service.calls[0].body, QStringLiteral("early"));
}

TEST_F(BroadcastsTest, TheTraysTipTellsWhatTheStatusLabelTells) {
  std::ofstream(server_.MailDir(alice_) / "MAIL00.IN") << "x";
  std::ofstream(server_.MailDir(alice_) / "MAIL01.IN") << "x";
  Start();
  controller_->PollBroadcasts();
  EXPECT_EQ(controller_->Tray().ToolTip(),
            QStringLiteral("Kestrel\n2 Mail Messages Waiting.\n0 Archived Mail Messages."));
  // The offscreen desktop has no tray: nothing is put there, the window stays the way back.
  EXPECT_EQ(controller_->Tray().TrayIcon(), nullptr);
}

// On an X display with a tray (trayer) and a window manager (openbox).
class TrayX11 : public BroadcastsTest {
 protected:
  void SetUp() override {
    tray_host_.start(QStringLiteral(TRAYER_BINARY), {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(tray_host_.waitForStarted());
    ASSERT_TRUE(Eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray on the display";
    BroadcastsTest::SetUp();
  }
  void TearDown() override {
    BroadcastsTest::TearDown();
    tray_host_.kill();
    tray_host_.waitForFinished();
  }
  QProcess tray_host_;
};

QImage Picture(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

TEST_F(TrayX11, TheTrayShowsTheMinimisedWindowsMailIconAndBringsTheWindowBackWhichKeepsItsOwnPlace) {
  std::ofstream(server_.MailDir(alice_) / "MAIL00.IN") << "x";
  Start();
  ui::MasterForm& form = controller_->Form();
  QSystemTrayIcon* tray = controller_->Tray().TrayIcon();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->isVisible());
  ASSERT_TRUE(Eventually([&] { return !tray->geometry().isEmpty(); }));  // embedded in the tray
  EXPECT_EQ(Picture(tray->icon()), Picture(form.windowIcon()));
  controller_->PollBroadcasts();
  EXPECT_EQ(tray->toolTip(), QStringLiteral("Kestrel\n1 Mail Messages Waiting.\n0 Archived Mail Messages."));

  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(200);  // the window manager has framed it
  form.showMinimized();
  ASSERT_TRUE(Eventually([&] { return form.isMinimized(); }));
  // Mail waits: the tray blinks the mail picture with the window.
  const QImage mail = Picture(QIcon(form.Controls().Mail->pixmap()));
  EXPECT_TRUE(Eventually([&] { return Picture(tray->icon()) == mail; }));
  EXPECT_TRUE(Eventually([&] { return Picture(tray->icon()) != mail; }));
  QTest::qWait(300);  // and it stays minimised
  ASSERT_TRUE(form.isMinimized());
  // Minimised, not hidden: the task bar still has the window.
  EXPECT_TRUE(form.isVisible());
  emit tray->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(Eventually([&] { return !form.isMinimized() && form.isVisible(); }));
  // Whichever phase the blink stopped in, the tray is left with a picture
  // (the mail picture, or the program's own icon the window takes back).
  QTest::qWait(600);
  QPixmap empty(32, 32);
  empty.fill(Qt::transparent);
  EXPECT_NE(Picture(tray->icon()), Picture(QIcon(empty)));
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

TEST(ShippedSound, TheDefaultSoundIsFoundBesideTheBuiltProgramAndIsAShortPcmWave) {
  const std::string program_dir = fs::path(KESTREL_PROGRAM).parent_path().string();
  const std::string found = platform::FindSoundFile("Ding.Wav", platform::SoundDirectories(program_dir));
  ASSERT_EQ(found, (fs::path(program_dir) / "Ding.Wav").string());
  // The settings may hold the name in another case, as DOS names were.
  EXPECT_EQ(platform::FindSoundFile("DING.WAV", platform::SoundDirectories(program_dir)), found);
  std::ifstream in(found, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(bytes[20], 1);  // PCM
  const std::uint32_t bytes_per_second = Le32(bytes, 28);
  ASSERT_EQ(bytes.substr(36, 4), "data");
  const std::uint32_t data_bytes = Le32(bytes, 40);
  EXPECT_EQ(data_bytes, bytes.size() - 44);
  ASSERT_GT(bytes_per_second, 0u);
  const double seconds = static_cast<double>(data_bytes) / bytes_per_second;
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 2.0);  // a ding, not a tune
}

}  // namespace
