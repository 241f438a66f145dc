// The built program as separate processes on an X display with a window
// manager: a second copy on the same workstation brings the first one's
// window to the front and ends; a copy on another workstation runs beside
// it; a termination signal ends a copy the orderly way; a started window has
// no print support mapped. Run under xvfb-run.

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "text/hex_id.h"
#include "platform/qt/x11_windows.h"
#include "net/names.h"
#include "settings/settings.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store/record_file.h"
#include "mail/mailbox_password.h"
#include "reading_fixture.h"
#include "sshfs_share.h"
#include "net/server.h"
#include "net/workstation.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

xcb_atom_t Atom(const char* name) {
  xcb_connection_t* c = Connection();
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A window property of the root holding one window, or 0.
xcb_window_t RootWindowProperty(const char* name) {
  xcb_connection_t* c = Connection();
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, Root(), Atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr),
      &std::free);
  if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) != 4) return 0;
  xcb_window_t window = 0;
  std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
  return window;
}

// A client window's outer rectangle on the screen: its place and size with
// the frame the window manager reports around it.
QRect OuterGeometry(xcb_window_t window) {
  xcb_connection_t* c = Connection();
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, Root(), 0, 0), nullptr), &std::free);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> extents(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
                             nullptr),
      &std::free);
  if (!geometry || !at) return {};
  std::uint32_t e[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (extents && xcb_get_property_value_length(extents.get()) == 16) {
    std::memcpy(e, xcb_get_property_value(extents.get()), 16);
  }
  return QRect(at->dst_x - static_cast<int>(e[0]), at->dst_y - static_cast<int>(e[2]),
               geometry->width + static_cast<int>(e[0] + e[1]), geometry->height + static_cast<int>(e[2] + e[3]));
}

// Asks the window manager to close a window, as its close button does.
void CloseWindow(xcb_window_t window) {
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = window;
  close.type = Atom("_NET_CLOSE_WINDOW");
  close.data.data32[0] = XCB_CURRENT_TIME;
  close.data.data32[1] = 1;  // from an application
  xcb_send_event(Connection(), 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&close));
  xcb_flush(Connection());
}

// The ICCCM state of a client window (1 normal, 3 iconic), 0 when unset.
std::uint32_t WmState(xcb_window_t window) {
  xcb_connection_t* c = Connection();
  const xcb_atom_t wm_state = Atom("WM_STATE");
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state, wm_state, 0, 2), nullptr), &std::free);
  if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
  std::uint32_t state = 0;
  std::memcpy(&state, xcb_get_property_value(reply.get()), 4);
  return state;
}

// The window's _NET_WM_ICON pictures as bytes; empty when unset.
std::string WmIcon(xcb_window_t window) {
  xcb_connection_t* c = Connection();
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20),
                             nullptr),
      &std::free);
  if (!reply) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

constexpr std::uint32_t kIconicState = 3;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QTest::qWait(50);
  }
  return true;
}

class ProgramX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) GTEST_SKIP() << "needs openbox";
    window_manager_.start(openbox, {});
    ASSERT_TRUE(WaitFor([] { return RootWindowProperty("_NET_SUPPORTING_WM_CHECK") != 0; }, 20s))
        << "the window manager did not start";

    alice_ = server_.AddUser("ALICE");
    bob_ = server_.AddUser("BOB");
    server_.LoginWorkstation("A", "ALICE");
    server_.LoginWorkstation("B", "BOB");
    fs::copy_file(KESTREL_HELP_FILE, server_.volume() / "PUBLIC" / "KESTREL.HLP");
  }

  void TearDown() override {
    for (auto& program : programs_) {
      program->kill();
      program->waitForFinished(5000);
    }
    window_manager_.kill();
    window_manager_.waitForFinished(5000);
  }

  QProcess& Start(std::string_view workstation) { return StartAt(server_.Workstation(workstation)); }
  QProcess& StartAt(const fs::path& workstation) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NW_WORKSTATION"), QString::fromStdString(workstation));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(server_.root().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(KESTREL_PROGRAM), {});
    programs_.push_back(std::move(program));
    return *programs_.back();
  }

  // Sets the stored password of ALICE's mailbox, made now if need be.
  void StorePassword(const std::string& password) {
    {
      store::Mailbox mailbox;
      ASSERT_TRUE(store::Mailbox::OpenMailbox(server_.MailDir(alice_), text::HexId(alice_), mailbox));
    }
    store::RecordFile file = store::RecordFile::Open(server_.MailDir(alice_) / (text::HexId(alice_) + ".BOX"),
                                                     store::OpenMode::ReadWrite);
    store::MailboxHeader header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetPassword(mail::ScrambledPassword(password));
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }

  static void ExpectEndsWithinASecondOfTheSignal(QProcess& program, int exit_code) {
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(1000)) << "still running a second after the signal";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), exit_code);
  }

  // Real key events through xdotool; false when it is not there or fails.
  static bool Keys(const QStringList& arguments) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) return false;
    QProcess tool;
    tool.start(xdotool, arguments);
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
  }

  testing_support::TempServer server_;
  net::ObjectId alice_ = 0;
  net::ObjectId bob_ = 0;
  QProcess window_manager_;
  std::vector<std::unique_ptr<QProcess>> programs_;
};

TEST_F(ProgramX11, TheCompactViewShowsAtItsPlaceAndASecondCopyBringsItToTheFrontAndEnds) {
  // The compact view at its saved place (3000, 2010 twips), 3600 x 1500 twips outside.
  std::ofstream(settings::SettingsFile(server_.Workstation("A")), std::ios::binary)
      << "[Kestrel]\r\nWindowPositionX=3000\r\nWindowPositionY=2010\r\n";
  QProcess& first = Start("A");
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s))
      << "the first copy showed no window";
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s));
  EXPECT_TRUE(WaitFor([&] { return OuterGeometry(*window) == QRect(200, 134, 240, 100); }, 5s))
      << "outer geometry " << OuterGeometry(*window).x() << "," << OuterGeometry(*window).y() << " "
      << OuterGeometry(*window).width() << "x" << OuterGeometry(*window).height();
  // Print support is loaded by the first print command, not at start.
  std::ifstream maps("/proc/" + std::to_string(first.processId()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find("PrintSupport"), std::string::npos) << line;
    EXPECT_EQ(line.find("kestrel_print"), std::string::npos) << line;
  }

  // Another window takes the focus from it.
  QWidget other;
  other.setWindowTitle(QStringLiteral("Other"));
  other.resize(800, 600);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == other.winId(); }, 20s));

  QProcess& second = Start("A");
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s))
      << "the first window did not come to the front";
  EXPECT_EQ(first.state(), QProcess::Running);

  // Bob's workstation on the same desktop runs its own copy beside it.
  QProcess& bob = Start("B");
  EXPECT_TRUE(WaitFor(
      [&] {
        return bob.state() == QProcess::Running && RootWindowProperty("_NET_ACTIVE_WINDOW") != *window &&
               RootWindowProperty("_NET_ACTIVE_WINDOW") != other.winId();
      },
      60s))
      << "the copy on the other workstation showed no window";
  EXPECT_EQ(bob.state(), QProcess::Running);

  // A termination signal ends both the orderly way: exit 0, settings saved.
  for (QProcess* program : {&first, &bob}) {
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(30000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
  }
  EXPECT_TRUE(fs::exists(settings::SettingsFile(server_.Workstation("A"))));
  EXPECT_TRUE(fs::exists(settings::SettingsFile(server_.Workstation("B"))));
}

// Real key events (through the X server's test extension) on the real
// program: File > New Mail by Alt+F, N; the comment, Tab, the body; Alt+D;
// the send dialog by keys alone, the attachment picked in the file dialog.
TEST_F(ProgramX11, TheSendDrivenByRealKeys) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xdotool.isEmpty()) GTEST_SKIP() << "needs xdotool";
  const auto keys = [&](const QStringList& arguments) {
    QProcess tool;
    tool.start(xdotool, arguments);
    return tool.waitForFinished(20000) && tool.exitCode() == 0;
  };
  const auto active_is = [](const char* title) {
    const std::optional<std::uint32_t> window = platform::qt::FindX11Window(title);
    return window && RootWindowProperty("_NET_ACTIVE_WINDOW") == *window;
  };
  // A window the window manager has just activated gives its focus to a
  // control a moment later: keys go out once it has been active a while.
  const auto settled = [&](const char* title) {
    if (!WaitFor([&] { return active_is(title); }, 20s)) return false;
    QTest::qWait(400);
    return active_is(title);
  };
  const net::ObjectId carol = server_.AddUser("CAROL");
  server_.AddGroup("SALES", {"BOB", "CAROL"});
  const fs::path attachment = server_.root() / "NOTE.TXT";
  std::ofstream(attachment, std::ios::binary) << "attached by keys";

  QProcess& alice = Start("A");
  ASSERT_TRUE(WaitFor([&] { return active_is("Kestrel"); }, 60s)) << "the program showed no active window";
  ASSERT_TRUE(settled("Kestrel"));
  ASSERT_TRUE(keys({"key", "--delay", "150", "alt+f", "n"}));
  ASSERT_TRUE(keys({"type", "--delay", "30", "By keys"}));
  ASSERT_TRUE(keys({"key", "Tab"}));
  ASSERT_TRUE(keys({"type", "--delay", "30", "Typed on a keyboard"}));
  ASSERT_TRUE(keys({"key", "alt+d"}));
  ASSERT_TRUE(settled("Send Mail To User")) << "no send dialog";
  // CheckAck, CheckNoti, CheckAtt by Space, each a Tab further.
  ASSERT_TRUE(keys({"key", "--delay", "150", "space", "Tab", "space", "Tab", "space"}));
  ASSERT_TRUE(settled("Attach File")) << "no Attach File dialog";
  ASSERT_TRUE(keys({"key", "ctrl+a"}));
  ASSERT_TRUE(keys({"type", "--delay", "20", QString::fromStdString(attachment.string())}));
  ASSERT_TRUE(keys({"key", "Return"}));
  ASSERT_TRUE(settled("Send Mail To User")) << "the file dialog stayed";
  // Tab past FileSpec to the list, "s" finds SUPERVISOR, Space picks him
  // at once, End goes to the last entry (SALES), Space picks it, Enter sends.
  ASSERT_TRUE(keys({"key", "--delay", "150", "Tab", "s", "space", "End", "space", "Return"}));

  // SUPERVISOR, picked by name, and BOB and CAROL, the members of SALES,
  // each get one message.
  const auto delivered = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(server_.volume() / "MAIL")) {
      if (entry.path().filename() == "MAIL00.IN") found.push_back(entry.path());
    }
    return found;
  };
  ASSERT_TRUE(WaitFor([&] { return delivered().size() == 3; }, 30s)) << "the message was not delivered";
  ASSERT_TRUE(WaitFor([&] { return !active_is("Send Mail To User"); }, 20s));
  store::CurrentMessage read;
  ASSERT_TRUE(store::ReadMailFile(read, server_.MailDir(carol) / "MAIL00.IN", text::HexId(carol)).loaded());
  EXPECT_EQ(read.text, "Typed on a keyboard");
  EXPECT_EQ(QString::fromStdString(read.header.Comment()).trimmed(), QStringLiteral("By keys"));
  EXPECT_NE(read.header.AckRequested(), 0);
  EXPECT_EQ(QString::fromStdString(read.header.AttachmentName()).trimmed(), QStringLiteral("NOTE.TXT"));
  EXPECT_EQ(read.header.AttachmentLength(), 16.0);
  EXPECT_EQ(alice.state(), QProcess::Running);
}

TEST_F(ProgramX11, AFailureAtStartUpShowsItsBoxShowsNoWindowAndEndsWithStatusOne) {
  // No workstation directory: no network shell.
  const fs::path missing = server_.root() / "NO-SHELL";
  QProcess& program = StartAt(missing);
  std::optional<std::uint32_t> box;
  ASSERT_TRUE(
      WaitFor([&] { return (box = platform::qt::FindX11Window("Network Error ! {NWNETAPI}")).has_value(); }, 60s))
      << "no box";
  EXPECT_FALSE(platform::qt::FindX11Window("Kestrel").has_value());
  CloseWindow(*box);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_FALSE(fs::exists(missing));
}

// Start Minimized: the window comes up iconic; a password is asked at the
// first restore, not before.
TEST_F(ProgramX11, StartMinimizedShowsTheWindowIconicAndAsksThePasswordAtTheFirstRestore) {
  std::ofstream(settings::SettingsFile(server_.Workstation("A")), std::ios::binary)
      << "[Kestrel]\r\nStartMinimised=1\r\n";
  StorePassword("Secret");
  Start("A");
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s));
  EXPECT_TRUE(WaitFor([&] { return WmState(*window) == kIconicState; }, 10s)) << "state " << WmState(*window);
  QTest::qWait(1500);
  EXPECT_EQ(WmState(*window), kIconicState) << "the window left the minimised state by itself";
  EXPECT_FALSE(platform::qt::FindX11Window("MailBox Security Manager").has_value()) << "asked before the restore";

  ASSERT_TRUE(platform::qt::RaiseX11Window(*window));
  EXPECT_TRUE(WaitFor([] { return platform::qt::FindX11Window("MailBox Security Manager").has_value(); }, 10s))
      << "no password prompt at the first restore";
}

// Minimised with mail waiting and no tray: the window's icon alternates
// between the mail picture and the empty one every half second.
TEST_F(ProgramX11, TheMinimisedWindowsIconBlinksWhileMailWaits) {
  std::ofstream(settings::SettingsFile(server_.Workstation("A")), std::ios::binary)
      << "[Kestrel]\r\nStartMinimised=1\r\n";
  std::ofstream(server_.MailDir(alice_) / "MAIL00.IN", std::ios::binary) << "x";
  Start("A");
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return WmState(*window) == kIconicState; }, 10s));
  QTest::qWait(700);
  // Sampled every 50 ms for three seconds: six phases, each seen.
  std::vector<std::string> pictures;
  int changes = 0;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string icon = WmIcon(*window);
    if (pictures.empty() || icon != pictures.back()) {
      if (!pictures.empty()) ++changes;
      pictures.push_back(icon);
    }
    QTest::qWait(50);
  }
  EXPECT_GE(changes, 4) << "the icon changed " << changes << " times in three seconds";
  ASSERT_GE(pictures.size(), 3u);
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_EQ(pictures[0], pictures[2]) << "not two pictures in turn";
}

// A termination signal ends the program from inside a modal box within a
// second: at start-up as a failed start (nothing saved), in the password
// prompt as its Quit (nothing saved), in any later box as Exit without the
// question (the settings saved).
TEST_F(ProgramX11, ATerminationSignalEndsTheProgramFromInsideAStartUpBox) {
  fs::remove(server_.volume() / "PUBLIC" / "KESTREL.HLP");
  QProcess& program = Start("A");
  ASSERT_TRUE(WaitFor([] { return platform::qt::FindX11Window("Kestrel help not available").has_value(); }, 60s));
  ExpectEndsWithinASecondOfTheSignal(program, 1);
  EXPECT_FALSE(fs::exists(settings::SettingsFile(server_.Workstation("A"))));
}

TEST_F(ProgramX11, ATerminationSignalInThePasswordPromptQuits) {
  StorePassword("Secret");
  QProcess& program = Start("A");
  ASSERT_TRUE(WaitFor([] { return platform::qt::FindX11Window("MailBox Security Manager").has_value(); }, 60s));
  ExpectEndsWithinASecondOfTheSignal(program, 0);
  EXPECT_FALSE(fs::exists(settings::SettingsFile(server_.Workstation("A"))));
}

TEST_F(ProgramX11, ATerminationSignalInALaterBoxExitsWithoutTheQuestionAndTheCommandUnderItStops) {
  std::ofstream(settings::SettingsFile(server_.Workstation("A")), std::ios::binary)
      << "[Kestrel]\r\nExitConfirmation=1\r\n";
  const fs::path slot = server_.MailDir(alice_) / "MAIL00.IN";
  mail_testing::WriteIncoming(mail_testing::Incoming("Kept or not"), slot, text::HexId8(alice_) + " ",
                              text::HexId(bob_), server_.root());
  QProcess& program = Start("A");
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s));
  QTest::qWait(400);
  // Mail > Read New Mail, then Next: the keep question waits.
  ASSERT_TRUE(Keys({"key", "--delay", "150", "alt+m", "n"}));
  QTest::qWait(800);
  ASSERT_TRUE(Keys({"key", "alt+n"}));
  ASSERT_TRUE(WaitFor([] { return platform::qt::FindX11Window("Keep Mail Message ?").has_value(); }, 20s));
  fs::remove(settings::SettingsFile(server_.Workstation("A")));
  ExpectEndsWithinASecondOfTheSignal(program, 0);
  EXPECT_TRUE(fs::exists(settings::SettingsFile(server_.Workstation("A")))) << "the settings were not saved";
  // Nobody answered: the message waits in its slot for the next run.
  EXPECT_TRUE(fs::exists(slot)) << "the unanswered message was dropped";
}

// Minimising a modal dialog (the window manager takes its owner along) leaves
// the main window up, and no password prompt comes over the open dialog.
TEST_F(ProgramX11, MinimisingFromAModalDialogLeavesTheWindowUpAndAsksNoPassword) {
  StorePassword("Secret");
  Start("A");
  std::optional<std::uint32_t> prompt;
  ASSERT_TRUE(
      WaitFor([&] { return (prompt = platform::qt::FindX11Window("MailBox Security Manager")).has_value(); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *prompt; }, 20s));
  QTest::qWait(400);
  ASSERT_TRUE(Keys({"type", "--delay", "30", "Secret"}));
  ASSERT_TRUE(Keys({"key", "Return"}));
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 20s));
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s));
  QTest::qWait(400);
  ASSERT_TRUE(Keys({"key", "--delay", "150", "alt+h", "a"}));
  std::optional<std::uint32_t> about;
  ASSERT_TRUE(WaitFor([&] { return (about = platform::qt::FindX11Window("About Kestrel")).has_value(); }, 20s));
  QTest::qWait(400);
  ASSERT_TRUE(Keys({"windowminimize", QString::number(*about)}));
  QTest::qWait(2000);
  EXPECT_EQ(WmState(*window), 1u) << "the main window stayed minimised";
  EXPECT_FALSE(platform::qt::FindX11Window("MailBox Security Manager").has_value()) << "a prompt over the dialog";
}

// The server side of the share stops answering (as a hung file server):
// the window still opens its menus by keys, and a termination signal ends
// it within six seconds, the settings saved on the workstation.
TEST_F(ProgramX11, AServerThatStopsAnsweringLeavesTheWindowOpeningMenusByKeysAndEndingOnASignal) {
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
  testing_support::SshfsShare share;
  if (const auto why = share.Start()) GTEST_SKIP() << *why;
  const fs::path server = share.mount(0) / "SRV";
  ASSERT_TRUE(net::CreateServer(server, {.name = "SRV"}));
  ASSERT_TRUE(net::AddUser(server, "ALICE"));
  const fs::path station = share.root() / "WS-A";
  ASSERT_TRUE(net::Login(station, server, "ALICE"));
  fs::copy_file(KESTREL_HELP_FILE, server / "SYS" / "PUBLIC" / "KESTREL.HLP");

  QProcess& program = StartAt(station);
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s));
  QTest::qWait(400);
  ASSERT_TRUE(share.StopServer(0));
  QTest::qWait(6000);  // the broadcast look of every five seconds waits on the share now

  ASSERT_TRUE(Keys({"key", "--delay", "150", "alt+h", "a"}));
  EXPECT_TRUE(WaitFor([] { return platform::qt::FindX11Window("About Kestrel").has_value(); }, 5s))
      << "the Help menu did not answer";
  ASSERT_TRUE(Keys({"key", "Escape"}));
  EXPECT_TRUE(WaitFor([] { return !platform::qt::FindX11Window("About Kestrel").has_value(); }, 5s));

  fs::remove(settings::SettingsFile(station));
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(6000)) << "still running six seconds after the signal";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(fs::exists(settings::SettingsFile(station))) << "the settings were not saved";
}

}  // namespace
