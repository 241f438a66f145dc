/*
 * Holds the service's bus name while the object lives and turns incoming calls into entries of a
 * list that tests read directly. The object is registered before the name, so a client that finds
 * the name finds the object too; the destructor goes back in reverse order. Calls arrive through
 * the event loop, so a test has to process events before it reads the list.
 */
#pragma once
// A notification service for tests: registered on its own connection to the
// session bus under the desktop's name, it records every Notify call, or
// answers each with an error when told to fail.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>
#include <vector>

namespace testing_support {

struct NotifyCall {
  QString app_name;
  uint replaces_id;
  QString app_icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expire_timeout;
};

class NotificationStub : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit NotificationStub(bool fail = false)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-stub"))),
        fail_(fail) {
    if (!bus_.isConnected() ||
        !bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots) ||
        !bus_.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
      throw std::runtime_error("no session bus for the notification stub (run under dbus-run-session)");
    }
  }
  ~NotificationStub() override {
    bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-stub"));
  }

  std::vector<NotifyCall> calls;

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    if (fail_) {
      // sendErrorReply answers the caller itself, so the 0 returned after it is not sent as a
      // reply.
      sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
      return 0;
    }
    calls.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    // The new size serves as the notification id: the first call gets 1, and 0 is not given out.
    return static_cast<uint>(calls.size());
  }

 private:
  QDBusConnection bus_;
  bool fail_;
};

}  // namespace testing_support
