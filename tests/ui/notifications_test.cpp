// Notices through the desktop's notification service, the window of our own
// when none answers, and the tray that mirrors the window's icon. Runs on a
// private session bus (dbus-run-session) that starts no services.

#include "platform/qt/notifications.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "../app/eventually.h"
#include "../app/notification_stub.h"

namespace {

using platform::qt::Notifications;

using testing_support::Eventually;

// The stub stands in for the desktop's service and records each call. It is created before the
// notice is shown, so that the service name has an owner by then.
TEST(Notifications, TheServiceIsToldOnceWithTheBodyEscapedAndTheProgramNamed) {
  testing_support::NotificationStub service;
  Notifications notifications;
  QSignalSpy notified(&notifications, &Notifications::Notified);
  notifications.Show(QStringLiteral("Message from server TESTSRV"), QStringLiteral("Lunch <now> & \"later\""));
  ASSERT_TRUE(Eventually([&] { return notified.size() == 1; }));
  // One signal has already arrived by this point. The extra wait gives a second, unwanted call
  // time to reach the stub before the calls are counted.
  QTest::qWait(50);
  ASSERT_EQ(service.calls.size(), 1u);
  const testing_support::NotifyCall& call = service.calls[0];
  EXPECT_EQ(call.app_name, QStringLiteral("Kestrel"));
  EXPECT_EQ(call.replaces_id, 0u);  // a new notice each time, none replaced
  EXPECT_EQ(call.app_icon, QStringLiteral("org.kestrelmail.Kestrel"));
  EXPECT_EQ(call.summary, QStringLiteral("Message from server TESTSRV"));
  // The body goes out as markup, so the angle brackets, the ampersand and the quotes must arrive
  // as entities, or a service could read <now> as a tag.
  EXPECT_EQ(call.body, QStringLiteral("Lunch &lt;now&gt; &amp; &quot;later&quot;"));
  EXPECT_TRUE(call.actions.isEmpty());
  EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.kestrelmail.Kestrel"));
  EXPECT_EQ(call.expire_timeout, -1);
  EXPECT_EQ(notified.at(0).at(0).toUInt(), 1u);
  // The window is not even created as long as the service takes the notices.
  EXPECT_EQ(notifications.Window(), nullptr);
}

// The flags build on each other: a service needs a bus, and a refusal needs a service. The refusal
// is handed to the stub when it is constructed.
struct FallbackCase {
  const char* name;
  bool bus;      // a connected session bus
  bool service;  // something owns the service name
  bool refuses;  // and answers every notice with an error
};

TEST(Notifications, WhenNoServiceAnswersTheNoticesGoToOneWindowOfOurOwnEachOnce) {
  const FallbackCase cases[] = {
      {"no session bus", false, false, false},
      {"nobody owns the name", true, false, false},
      {"the service answers with an error", true, true, true},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testing_support::NotificationStub> service;
    if (c.service) service = std::make_unique<testing_support::NotificationStub>(c.refuses);
    // A connection name that was never opened gives a disconnected QDBusConnection. That stands
    // for a missing session bus without touching the real one the other cases use.
    auto notifications = c.bus ? std::make_unique<Notifications>()
                               : std::make_unique<Notifications>(QDBusConnection(QStringLiteral("never-connected")));
    QSignalSpy in_window(notifications.get(), &Notifications::ShownInWindow);
    QSignalSpy notified(notifications.get(), &Notifications::Notified);
    notifications->Show(QStringLiteral("Message from server TESTSRV"), QStringLiteral("First <one>"));
    // Sent straight after the first, with no wait between, so that two notices can be under way
    // when the service fails to answer. Neither may be lost, doubled or put out of order.
    notifications->Show(QStringLiteral("Message from server TESTSRV"), QStringLiteral("Second"));
    ASSERT_TRUE(Eventually([&] { return in_window.size() == 2; }));
    // Time for a notice to turn up a second time, for instance once directly and once after a late
    // error. The count must still be 2 afterwards.
    QTest::qWait(50);
    EXPECT_EQ(in_window.size(), 2);
    EXPECT_EQ(notified.size(), 0);
    platform::qt::NoticeWindow* window = notifications->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrel Messages"));
    const QString text = window->Text();
    EXPECT_EQ(text.count(QStringLiteral("First <one>")), 1) << text.toStdString();  // plain text, unescaped
    EXPECT_EQ(text.count(QStringLiteral("Second")), 1) << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("First")), text.indexOf(QStringLiteral("Second")));
    if (service) {
      // The stub keeps no record of the notices it refuses, so the list stays empty although the
      // service was there.
      EXPECT_TRUE(service->calls.empty());
    }
  }
}

TEST(Notifications, TheWindowClosedComesBackWithTheNextNoticeKeepingTheEarlierOnes) {
  Notifications notifications{QDBusConnection(QStringLiteral("never-connected"))};
  notifications.Show(QStringLiteral("S"), QStringLiteral("one"));
  // There is no wait here: without a bus the window exists as soon as Show returns.
  platform::qt::NoticeWindow* window = notifications.Window();
  ASSERT_NE(window, nullptr);
  QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("NoticeCloseButton")), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  notifications.Show(QStringLiteral("S"), QStringLiteral("two"));
  // Closing only hides the window. The same object is shown again, which is how the earlier notice
  // is still in its text.
  EXPECT_EQ(notifications.Window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->Text().contains(QStringLiteral("one")));
  EXPECT_TRUE(window->Text().contains(QStringLiteral("two")));
}

TEST(Notifications, TheWindowKeepsTheNewestNoticesOnly) {
  Notifications notifications{QDBusConnection(QStringLiteral("never-connected"))};
  // The number must be well above what kNoticeWindowLines lets stay, or notice 0 would rightly
  // still be there. The full stop ends each number, so a search cannot match the start of a longer
  // one.
  for (int i = 0; i < 600; ++i) notifications.Show(QStringLiteral("S"), QStringLiteral("notice %1.").arg(i));
  const QString text = notifications.Window()->Text();
  EXPECT_TRUE(text.contains(QStringLiteral("notice 599.")));
  EXPECT_FALSE(text.contains(QStringLiteral("notice 0.")));
  EXPECT_LE(text.count(QLatin1Char('\n')), platform::qt::kNoticeWindowLines);
}

// Renders at a fixed size and format, so that comparing two results compares pixels, transparency
// included, and not the identity of the icons.
QImage Picture(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

// Filled with Qt::transparent this is still a real picture with alpha 0 everywhere, unlike an
// empty QIcon. The blink steps below depend on that difference.
QPixmap Filled(Qt::GlobalColor colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(colour);
  return pixmap;
}

TEST(TrayIndicator, WithoutATrayThereIsNoIcon) {
  QWidget window;
  platform::qt::TrayIndicator tray(window, false);
  EXPECT_EQ(tray.TrayIcon(), nullptr);
  // Changing the window's icon must also be harmless when there is no tray icon to pass it on to.
  window.setWindowIcon(QIcon(Filled(Qt::red)));
  tray.SetToolTip(QStringLiteral("tip"));  // kept for a tray that is not there
  EXPECT_EQ(tray.ToolTip(), QStringLiteral("tip"));
}

TEST(TrayIndicator, TheTrayFollowsTheWindowsIconThroughTheBlinkAndBringsTheWindowBack) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("Kestrel"));
  window.setWindowIcon(QIcon(Filled(Qt::blue)));
  platform::qt::TrayIndicator tray(window, true);
  QSystemTrayIcon* icon = tray.TrayIcon();
  ASSERT_NE(icon, nullptr);
  // The icon and the title were set before the indicator was made, so it has to take over the
  // current state and not only later changes.
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::blue))));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Kestrel"));

  // Minimized first, because the tray shows the blink's empty phase only in that state. Once the
  // window is restored it goes back to the last visible picture.
  window.setWindowState(Qt::WindowMinimized);
  window.setWindowIcon(QIcon(Filled(Qt::red)));  // the mail picture
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::red))));
  window.setWindowIcon(QIcon(Filled(Qt::transparent)));  // the blink's empty phase
  EXPECT_FALSE(icon->icon().isNull());
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::transparent))));
  // Restored in the empty phase: the window may keep it, the tray does not.
  window.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::red))));
  window.setWindowIcon(QIcon());
  // An empty icon set while the window is restored does not displace the red picture either.
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::red))));
  window.setWindowState(Qt::WindowMinimized);
  // Minimized again, the tray returns to the transparent picture. The empty icon set just before
  // would render as an image of no size and so would not compare equal.
  EXPECT_EQ(Picture(icon->icon()), Picture(QIcon(Filled(Qt::transparent))));

  tray.SetToolTip(QStringLiteral("Kestrel\n2 Mail Messages Waiting."));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Kestrel\n2 Mail Messages Waiting."));

  QSignalSpy activated(&tray, &platform::qt::TrayIndicator::Activated);
  // The signals are emitted by hand, so no click on a real tray is needed. Trigger and DoubleClick
  // each pass on one activation, which makes 2.
  emit icon->activated(QSystemTrayIcon::Context);  // the context menu is no way back
  EXPECT_EQ(activated.size(), 0);
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(activated.size(), 2);
}

}  // namespace
