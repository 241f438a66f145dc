// The program's controller on a temporary server with the scripted desktop:
// start-up to the compact view, its failures, closing, the restart for a
// preferred server, help, and the check interval.

#include "app/main_controller.h"
#include "app/share_watch.h"
#include "platform/qt/single_copy.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "eventually.h"
#include "fixture.h"
#include "net/workstation.h"
#include "scripted_desktop.h"
#include "session/startup.h"
#include "settings/settings.h"
#include "temp_server.h"
#include "ui/twips.h"

namespace {

namespace fs = std::filesystem;
using mail_testing::ReadFile;
using mail_testing::WriteFile;
using platform::Answer;
using testing_support::Eventually;

constexpr char kProgram[] = "/opt/kestrel/bin/kestrel";

// The tests that pass this find no splash, no search for the companion program, and a recipient
// table left until the window is up. An empty argument gives the normal start.
std::string ShellStart() { return session::ShellArgument(); }

// Records which top-level widgets were shown, in order.
class ShownWindows : public QObject {
 public:
  // Installed on the application, the filter also sees windows that do not exist yet. It has to be
  // created before Start, or the splash would go unrecorded.
  ShownWindows() { qApp->installEventFilter(this); }
  ~ShownWindows() override { qApp->removeEventFilter(this); }
  std::vector<QString> names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter also receives events of objects that are no widgets, so the type is checked
    // before the cast. Child widgets get Show events of their own; isWindow keeps them out.
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      names.push_back(watched->objectName());
    }
    return false;
  }
};

// googletest builds a new fixture for each test, so each has its own server with ALICE logged in
// on workstation A. A test arranges settings and server, calls Make, scripts the desktop's answers
// and titles, and then calls Start. Programs are locals of the test bodies and so are gone before
// server_ is.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    alice_ = server_.AddUser("ALICE");
    server_.LoginWorkstation("A", "ALICE");
    fs::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
  }

  // A controller on workstation `name` with its own desktop.
  struct Program {
    // Members are destroyed in reverse order: the controller goes first, then the client and the
    // desktop it was built on.
    testing_support::ScriptedDesktop desktop;
    std::unique_ptr<net::EmulatedNetWare> client;
    std::unique_ptr<app::MainController> controller;
  };
  // Only builds the program; Start is left to the test so that expected boxes and window titles
  // can be set in between. A second call for one workstation gives a second, separate copy.
  std::unique_ptr<Program> Make(std::string_view workstation = "A") {
    auto program = std::make_unique<Program>();
    program->client = server_.Client(workstation);
    program->controller = std::make_unique<app::MainController>(*program->client, program->desktop,
                                                                server_.Workstation(workstation), kProgram);
    return program;
  }
  fs::path Settings(std::string_view workstation = "A") const {
    return settings::SettingsFile(server_.Workstation(workstation));
  }
  QString MailerInfo(app::MainController& c) { return c.Form().Controls().MailerInfo->text(); }

  testing_support::TempServer server_;
  net::ObjectId alice_ = 0;
};

struct NormalStartCase {
  int waiting;
  std::string settings;  // Netware.Ini before the start; "" = a fresh workstation
  int left, top;         // twips
  const char* status;
};

// A saved position of 3000, 2010 is used as it stands. A saved 5, 400 is passed over, and the
// window is centred at 7800, 6450 as it is without settings. The cases share one server, so each
// clears what the one before left.
TEST_F(ControllerTest, ANormalStartEndsInTheCompactViewWithTheMailCounted) {
  // The scripted screen is 19200 x 14400 twips: centred is (19200 - 3600) / 2, (14400 - 1500) / 2.
  const NormalStartCase cases[] = {
      {0, "", 7800, 6450, " 0 Mail Messages Waiting.\n  0 Archived Mail Messages."},
      {1, "[Kestrel]\r\nWindowPositionX=3000\r\nWindowPositionY=2010\r\n", 3000, 2010,
       " 1 Mail Messages Waiting.\n  0 Archived Mail Messages."},
      {3, "[Kestrel]\r\nWindowPositionX=5\r\nWindowPositionY=400\r\n", 7800, 6450,
       " 3 Mail Messages Waiting.\n  0 Archived Mail Messages."},
  };
  for (const NormalStartCase& c : cases) {
    SCOPED_TRACE(c.waiting);
    // Ending the program writes the settings, so the case before has left a position that would
    // count here. Removing a file that is not there is no error.
    fs::remove(Settings());
    if (!c.settings.empty()) WriteFile(Settings(), c.settings);
    const fs::path mail = server_.MailDir(alice_);
    for (const auto& entry : fs::directory_iterator(mail)) {
      if (entry.path().extension() == ".IN") fs::remove(entry.path());
    }
    // For 3 waiting messages the files are MAIL00.IN, MAIL01.IN and MAIL02.IN. The fixed 0 before
    // the slot keeps two-digit names only up to slot 9.
    for (int slot = 0; slot < c.waiting; ++slot) {
      WriteFile(mail / ("MAIL0" + std::to_string(slot) + ".IN"), "x");
    }

    ShownWindows shown;
    auto program = Make();
    app::MainController& controller = *program->controller;
    // An empty result means that the program is running; a value is the exit code of a start that
    // has already ended.
    ASSERT_EQ(controller.Start(""), std::nullopt);
    ui::MasterForm& form = controller.Form();
    EXPECT_EQ(shown.names, (std::vector<QString>{QStringLiteral("Splash"), QStringLiteral("MasterForm")}));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.MailViewBuilt());  // made on first use
    // A normal start builds the recipient table while its splash is up.
    EXPECT_FALSE(controller.Session()->UserTable.empty());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kestrel"));
    EXPECT_EQ(ui::OuterLeftTwips(form), c.left);
    EXPECT_EQ(ui::OuterTopTwips(form), c.top);
    EXPECT_EQ(form.frameGeometry().size(),
              QSize(ui::TwipsToPixels(settings::CompactWidth), ui::TwipsToPixels(settings::CompactHeight)));
    const ui::MenuTree& m = form.Menus();
    EXPECT_FALSE(m.NetPrnMenu->isVisible());
    EXPECT_TRUE(m.HelpInfo->isEnabled());
    EXPECT_EQ(MailerInfo(controller), QString::fromLatin1(c.status));
    EXPECT_EQ(m.ReadMailMenu->isEnabled(), c.waiting > 0);
    EXPECT_FALSE(m.ReadArchivesMenu->isEnabled());
    EXPECT_TRUE(controller.MailCheckTimer().isActive());
    // QTimer counts in milliseconds, so a tick comes about every 65.5 seconds. The check interval
    // is counted in these ticks.
    EXPECT_EQ(controller.MailCheckTimer().interval(), 65535);
    EXPECT_TRUE(program->desktop.boxes().empty());
    // The splash is gone once the window shows.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // topLevelWidgets lists hidden windows too, so this holds only if the splash has been
      // destroyed.
      EXPECT_NE(window->objectName(), QStringLiteral("Splash"));
    }
    // A copy still running on workstation A would make the next case's normal start end at once
    // instead of opening a window.
    program->controller->EndWithoutQuestion();
  }
}

TEST_F(ControllerTest, TheOptionsAndServerOfTheSettingsShowInTheMenus) {
  // CheckMail is the number of a menu item, not of minutes: 3 checks the third item. TESTSRV is
  // the only server here, so it takes server item 1 and item 2 stays hidden.
  WriteFile(Settings(),
            "[Kestrel]\r\nExitConfirmation=1\r\nPlayWaveFiles=1\r\nCheckMail=3\r\nPreferredServer=TESTSRV\r\n");
  auto program = Make();
  ASSERT_EQ(program->controller->Start(ShellStart()), std::nullopt);
  const ui::MenuTree& m = program->controller->Form().Menus();
  EXPECT_TRUE(m.ConfExitMenu->isChecked());
  EXPECT_TRUE(m.PlayWavMenu->isChecked());
  EXPECT_FALSE(m.StartMinMenu->isChecked());
  EXPECT_FALSE(m.OnTopMenu->isChecked());
  EXPECT_FALSE(m.MinuteMenu[1]->isChecked());
  EXPECT_TRUE(m.MinuteMenu[3]->isChecked());
  EXPECT_EQ(m.ServerMenu[1]->text(), QStringLiteral("TESTSRV"));
  EXPECT_TRUE(m.ServerMenu[1]->isChecked());
  EXPECT_FALSE(m.ServerMenu[2]->isVisible());
  program->desktop.ExpectBox(Answer::Ok);
  program->controller->Form().close();
}

TEST_F(ControllerTest, AShellStartShowsNoSplashAndAStartMinimisedOneShowsMinimised) {
  WriteFile(Settings(), "[Kestrel]\r\nStartMinimised=1\r\n");
  ShownWindows shown;
  auto program = Make();
  program->desktop.window_titles = {"Linkward"};  // seen only on a normal start
  ASSERT_EQ(program->controller->Start(ShellStart()), std::nullopt);
  EXPECT_EQ(shown.names, std::vector<QString>{QStringLiteral("MasterForm")});
  EXPECT_TRUE(program->controller->Form().isMinimized());
  EXPECT_FALSE(program->controller->Form().Menus().NetPrnMenu->isVisible());
  // The window shows before the mail view's controls and the recipient table
  // are made: the table follows once the window is up.
  EXPECT_FALSE(program->controller->Form().MailViewBuilt());
  // No events have been processed since Start returned, so a table put off to the event loop is
  // still empty. Eventually runs that loop, so this check has to come before it.
  EXPECT_TRUE(program->controller->Session()->UserTable.empty());
  EXPECT_TRUE(Eventually([&] { return !program->controller->Session()->UserTable.empty(); }));
  program->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, TheCompanionProgramSeenAtStartShowsNetworkPrinters) {
  auto program = Make();
  program->desktop.window_titles = {"Linkward"};
  ASSERT_EQ(program->controller->Start(""), std::nullopt);
  EXPECT_TRUE(program->controller->Form().Menus().NetPrnMenu->isVisible());
  program->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, AFailureAtStartUpEndsWithItsBoxAndExitCodeAndShowsNoWindow) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* title;
  };
  // Keeps the copy on workstation B alive after the arranging lambda returns, since ALICE's
  // mailbox must stay in use while A starts. It is null in the other cases.
  std::unique_ptr<Program> holder;
  const Case cases[] = {
      {"no shell", [this] { fs::remove_all(server_.Workstation("A")); }, "Network Error ! {NWNETAPI}"},
      {"logged out", [this] { server_.Logout("A"); }, "Network Error !"},
      {"mailbox in use",
       [this, &holder] {
         server_.LoginWorkstation("B", "ALICE");
         holder = Make("B");
         ASSERT_EQ(holder->controller->Start(ShellStart()), std::nullopt);
       },
       "Permission Denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the case before did to A: the first deletes its directory, the second logs it
    // out.
    server_.LoginWorkstation("A", "ALICE");
    c.arrange();
    ShownWindows shown;
    auto program = Make();
    program->desktop.ExpectBox(Answer::Ok);
    EXPECT_EQ(program->controller->Start(""), app::kExitStartUpFailed);
    ASSERT_EQ(program->desktop.boxes().size(), 1u);
    EXPECT_EQ(program->desktop.boxes()[0].box.title, c.title);
    EXPECT_EQ(program->desktop.boxes()[0].box.icon, platform::Icon::Stop);
    EXPECT_FALSE(program->controller->Form().isVisible());
    EXPECT_EQ(std::count(shown.names.begin(), shown.names.end(), QStringLiteral("MasterForm")), 0);
    EXPECT_FALSE(fs::exists(Settings()));
    if (holder) holder->controller->EndWithoutQuestion();
    holder.reset();
  }
}

TEST_F(ControllerTest, ClearEndsWithoutAWindowWhateverTheAnswer) {
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    auto program = Make();
    program->desktop.ExpectBox(answer);
    // Yes brings a second box, answered with OK; No ends after the question. Exhausted then fails
    // if a queued box was not asked for.
    if (answer == Answer::Yes) program->desktop.ExpectBox(Answer::Ok);
    EXPECT_EQ(program->controller->Start("/clear"), app::kExitSuccess);
    EXPECT_TRUE(program->desktop.Exhausted());
    EXPECT_FALSE(program->controller->Form().isVisible());
  }
}

TEST_F(ControllerTest, CancelAtTheExitQuestionKeepsTheProgramAndWritesNoSettings) {
  // The comment line shows whether saving keeps what the program did not write: it has to survive
  // the save at the end.
  const std::string ini = "; the user's own notes\r\n[Kestrel]\r\nExitConfirmation=1\r\n";
  WriteFile(Settings(), ini);
  auto program = Make();
  app::MainController& controller = *program->controller;
  ASSERT_EQ(controller.Start(ShellStart()), std::nullopt);
  QSignalSpy ended(&controller, &app::MainController::Ended);

  program->desktop.ExpectBox(Answer::Cancel);
  controller.Form().Menus().ExitProg->trigger();
  ASSERT_EQ(program->desktop.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = program->desktop.boxes()[0].box;
  EXPECT_EQ(box.text, "This will end your mail software.");
  EXPECT_EQ(box.title, "Exit Mailer");
  EXPECT_EQ(box.buttons, platform::Buttons::OkCancel);
  EXPECT_EQ(box.icon, platform::Icon::Information);
  EXPECT_TRUE(controller.Form().isVisible());
  EXPECT_EQ(ended.count(), 0);
  // The whole text is compared, so a write at start-up would be noticed as well as one on Cancel.
  EXPECT_EQ(ReadFile(Settings()), ini);

  // OK ends it: the settings are written and the mailbox is free for another workstation.
  program->desktop.ExpectBox(Answer::Ok);
  controller.Form().close();
  EXPECT_FALSE(controller.Form().isVisible());
  EXPECT_EQ(ended.count(), 1);
  const std::string saved = ReadFile(Settings());
  EXPECT_NE(saved.find("; the user's own notes"), std::string::npos);
  EXPECT_NE(saved.find("WindowPositionX="), std::string::npos);
  // ALICE can start on B only if her mailbox was released; while another copy holds it, start-up
  // fails with a box.
  server_.LoginWorkstation("B", "ALICE");
  auto other = Make("B");
  EXPECT_EQ(other->controller->Start(ShellStart()), std::nullopt);
  other->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, WithoutTheQuestionTheProgramEndsAtOnceAndReleasesItsTemporaryDrive) {
  // Logged in without a drive: start-up maps the lowest free one for the run.
  server_.Logout("A");
  server_.LoginWorkstation("A", "ALICE", /*map_drive=*/false);
  auto program = Make();
  app::MainController& controller = *program->controller;
  ASSERT_EQ(controller.Start(ShellStart()), std::nullopt);
  ASSERT_NE(controller.Session()->TempDirHandle, 0);
  // Reads the workstation's record anew on each call. The login mapped no drive, so the count is 1
  // while the program holds its temporary one and 0 once the exit has removed it.
  auto drives = [this] { return net::ReadWorkstation(server_.Workstation("A")).value().drives.size(); };
  EXPECT_EQ(drives(), 1u);

  QSignalSpy ended(&controller, &app::MainController::Ended);
  controller.Form().Menus().ExitProg->trigger();
  EXPECT_TRUE(program->desktop.boxes().empty());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(drives(), 0u);
  EXPECT_TRUE(fs::exists(Settings()));
}

TEST_F(ControllerTest, APreferredServerRestartsTheProgramAsAShellClientWithoutTheQuestion) {
  // With the exit question switched on, the absence of a box below shows that the restart skips
  // it.
  WriteFile(Settings(), "[Kestrel]\r\nExitConfirmation=1\r\n");
  auto program = Make();
  app::MainController& controller = *program->controller;
  ASSERT_EQ(controller.Start(ShellStart()), std::nullopt);
  QSignalSpy ended(&controller, &app::MainController::Ended);

  controller.Form().Menus().ServerMenu[1]->trigger();
  EXPECT_TRUE(program->desktop.boxes().empty());
  // The command line is built from the program path alone, so the chosen server reaches the new
  // copy through the settings file.
  EXPECT_EQ(program->desktop.started_programs(), std::vector<std::string>{session::RestartCommandLine(kProgram)});
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(controller.Form().isVisible());
  EXPECT_NE(ReadFile(Settings()).find("PreferredServer=TESTSRV"), std::string::npos);
  // The new copy gets the mailbox.
  auto next = Make();
  EXPECT_EQ(next->controller->Start(ShellStart()), std::nullopt);
  next->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, TheHelpCommandsReachTheDesktop) {
  auto program = Make();
  app::MainController& controller = *program->controller;
  ASSERT_EQ(controller.Start(ShellStart()), std::nullopt);
  const ui::MenuTree& m = controller.Form().Menus();
  m.HelpOnHelp->trigger();
  m.HelpInfo->trigger();
  emit controller.Form().HelpRequested(210);
  const auto& calls = program->desktop.help_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].file, "");
  // The help file found on the server, at the item's and the key's contexts.
  EXPECT_TRUE(fs::equivalent(calls[1].file, server_.volume() / "PUBLIC" / "KESTREL.HLP"));
  EXPECT_EQ(calls[1].command, platform::HelpCommand::Context);
  EXPECT_EQ(calls[1].context, 1);
  EXPECT_EQ(calls[2].file, calls[1].file);
  EXPECT_EQ(calls[2].context, 210);

  // Closing closes the help window too.
  controller.EndWithoutQuestion();
  EXPECT_EQ(program->desktop.help_calls().back().command, platform::HelpCommand::Quit);
}

TEST_F(ControllerTest, WithoutAHelpFileTheHelpContentsItemIsDisabled) {
  // The fixture's copy goes, and during Start PATH names a directory that does not exist, so no
  // other help file can be found through it.
  fs::remove(server_.volume() / "PUBLIC" / "KESTREL.HLP");
  auto program = Make();
  program->desktop.ExpectBox(Answer::Ok);  // the help-not-available information
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  // The result is checked only after PATH is restored. An ASSERT failing in between would leave
  // the test with PATH still changed for later tests in the same process.
  const auto ended = program->controller->Start(ShellStart());
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(ended, std::nullopt);
  EXPECT_EQ(program->desktop.boxes().size(), 1u);
  EXPECT_FALSE(program->controller->Form().Menus().HelpInfo->isEnabled());
  program->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, TheCheckIntervalCountsTicksBetweenTwoCounts) {
  auto program = Make();
  app::MainController& controller = *program->controller;
  ASSERT_EQ(controller.Start(ShellStart()), std::nullopt);
  const ui::MenuTree& m = controller.Form().Menus();
  m.MinuteMenu[2]->trigger();
  EXPECT_EQ(controller.Session()->options.CheckMailMinutes, 5);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(m.MinuteMenu[i]->isChecked(), i == 2);
  // Choosing the checked item again keeps it checked.
  m.MinuteMenu[2]->trigger();
  // Triggering a checkable action flips its mark, so the controller has to set it again when the
  // same item is chosen twice.
  EXPECT_TRUE(m.MinuteMenu[2]->isChecked());

  for (int i = 0; i < 5; ++i) QApplication::processEvents();  // the activation's count
  // The mail is written only after the activation's count has finished; otherwise that count could
  // already find it and the window would say 1 too early.
  ASSERT_TRUE(Eventually([&] { return controller.Watch().Idle(); }));
  WriteFile(server_.MailDir(alice_) / "MAIL00.IN", "x");
  auto tick = [&] {
    // Invokes the timer's signal by name, as QTimer's timeout is private and cannot be emitted
    // from outside. This spares the test over a minute of waiting per tick.
    QMetaObject::invokeMethod(&controller.MailCheckTimer(), "timeout");
    ASSERT_TRUE(Eventually([&] { return controller.Watch().Idle(); }));
  };
  // Item 2 means 5 minutes, and four ticks are one short of that: the message is there but the
  // window still says 0. The fifth tick counts again and finds it.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_TRUE(MailerInfo(controller).startsWith(QStringLiteral(" 0 ")));
  tick();
  EXPECT_TRUE(MailerInfo(controller).startsWith(QStringLiteral(" 1 ")));
  controller.EndWithoutQuestion();
}

TEST_F(ControllerTest, ASecondCopyOnTheWorkstationBringsTheFirstToTheFront) {
  auto first = Make();
  ASSERT_EQ(first->controller->Start(""), std::nullopt);
  ui::MasterForm& window = first->controller->Form();
  window.showMinimized();
  ASSERT_TRUE(Eventually([&] { return window.isMinimized(); }));

  ShownWindows shown;
  auto second = Make();
  EXPECT_EQ(second->controller->Start(""), app::kExitSuccess);
  EXPECT_TRUE(second->desktop.boxes().empty());
  // Only the splash is looked for, because the first copy's window may be shown again while the
  // recorder is active.
  EXPECT_EQ(std::count(shown.names.begin(), shown.names.end(), QStringLiteral("Splash")), 0);
  EXPECT_FALSE(second->controller->Form().isVisible());
  EXPECT_TRUE(Eventually([&] { return !window.isMinimized(); })) << "the first window stayed minimised";
  EXPECT_TRUE(window.isVisible());

  // A user on another workstation of the same desktop runs a copy of his own.
  server_.AddUser("BOB");
  // BOB and not ALICE, because the first copy still holds her mailbox and a start for her would
  // fail on that instead.
  server_.LoginWorkstation("B", "BOB");
  auto bob = Make("B");
  EXPECT_EQ(bob->controller->Start(""), std::nullopt);
  bob->controller->EndWithoutQuestion();
  first->controller->EndWithoutQuestion();
}

TEST_F(ControllerTest, AShellStartTakesTheWorkstationOverOnceTheCopyHoldingItEnds) {
  // The copy that restarted it (as a preferred server does) is still ending.
  auto restarting = platform::qt::SingleCopy::Claim(server_.Workstation("A"));
  // Claim gives an object that holds the workstation while it lives, or null when another copy has
  // it.
  ASSERT_NE(restarting, nullptr);
  QSignalSpy asked_old(restarting.get(), &platform::qt::SingleCopy::ActivateRequested);

  auto program = Make();
  // A normal start would end here because the workstation is taken. The shell start opens its
  // window without the claim and takes it once it is free.
  ASSERT_EQ(program->controller->Start(ShellStart()), std::nullopt);
  ui::MasterForm& window = program->controller->Form();
  window.showMinimized();
  ASSERT_TRUE(Eventually([&] { return window.isMinimized(); }));
  // A refused claim also asks the holder to come to the front, which is still the old copy.
  EXPECT_EQ(platform::qt::SingleCopy::Claim(server_.Workstation("A")), nullptr);
  EXPECT_TRUE(asked_old.wait(5000));

  restarting.reset();
  // Within a second or two the new copy holds the workstation and is the one asked.
  ASSERT_TRUE(Eventually([&] { return platform::qt::SingleCopy::Claim(server_.Workstation("A")) == nullptr; }));
  // Probes that got the claim dropped it at once, leaving the workstation free for the new copy.
  // The first refused one has asked the new holder, so its window has to come back.
  EXPECT_TRUE(Eventually([&] { return !window.isMinimized(); })) << "the new copy was not asked";
  program->controller->EndWithoutQuestion();
}

}  // namespace
