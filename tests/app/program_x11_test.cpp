// The built program as separate processes on an X display with a window
// manager: a second copy on the same workstation brings the first one's
// window to the front and ends; a copy on another workstation runs beside
// it; a termination signal ends a copy the orderly way. Run under xvfb-run.

#include <QGuiApplication>
#include <QProcess>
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
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/qt/x11_windows.h"
#include "settings/settings.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

// A window property of the root holding one window, or 0.
xcb_window_t RootWindowProperty(const char* name) {
  xcb_connection_t* c = Connection();
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return 0;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, Root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
      &std::free);
  if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) != 4) return 0;
  xcb_window_t window = 0;
  std::memcpy(&window, xcb_get_property_value(reply.get()), 4);
  return window;
}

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

    server_.AddUser("ALICE");
    server_.AddUser("BOB");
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

  QProcess& Start(std::string_view workstation) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NW_WORKSTATION"), QString::fromStdString(server_.Workstation(workstation)));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(server_.root().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QStringLiteral(KESTREL_PROGRAM), {});
    programs_.push_back(std::move(program));
    return *programs_.back();
  }

  testing_support::TempServer server_;
  QProcess window_manager_;
  std::vector<std::unique_ptr<QProcess>> programs_;
};

TEST_F(ProgramX11, ASecondCopyOnTheWorkstationBringsTheFirstWindowToTheFrontAndEnds) {
  QProcess& first = Start("A");
  std::optional<std::uint32_t> window;
  ASSERT_TRUE(WaitFor([&] { return (window = platform::qt::FindX11Window("Kestrel")).has_value(); }, 60s))
      << "the first copy showed no window";
  ASSERT_TRUE(WaitFor([&] { return RootWindowProperty("_NET_ACTIVE_WINDOW") == *window; }, 20s));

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
  EXPECT_TRUE(WaitFor([&] { return bob.state() == QProcess::Running && RootWindowProperty("_NET_ACTIVE_WINDOW") != *window &&
                                   RootWindowProperty("_NET_ACTIVE_WINDOW") != other.winId(); },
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

}  // namespace
