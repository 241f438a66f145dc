#pragma once
// Notices for the user while the program runs (the broadcasts of the
// server) and the mail indication on the desktop's tray.
//
// A notice goes to the desktop's notification service over D-Bus; when no
// service answers (no session bus, no owner of the name, an error or no
// reply), it is shown in a small window of our own instead. Either way each
// notice is shown once.

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QKeyEvent;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace platform::qt {

inline constexpr char kNotificationService[] = "org.freedesktop.Notifications";
inline constexpr char kNotificationPath[] = "/org/freedesktop/Notifications";
inline constexpr char kNotificationInterface[] = "org.freedesktop.Notifications";
// The desktop entry and icon name the notices are shown with.
inline constexpr char kNotificationAppId[] = "org.kestrelmail.Kestrel";
inline constexpr char kNoticeWindowTitle[] = "Kestrel Messages";
inline constexpr int kNoticeWindowLines = 1500;  // about 500 notices
// How long a service may take to take a notice before the window shows it.
inline constexpr int kNotifyTimeoutMilliseconds = 5000;

// The window of our own: non-modal, one per program, each notice appended
// with the time it came; it never takes the focus from the user's work.
class NoticeWindow final : public QWidget {
  Q_OBJECT

 public:
  NoticeWindow();
  void Append(const QString& summary, const QString& body);
  QString Text() const;

 protected:
  // Escape and Enter close it, as they close a box.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPlainTextEdit* text_;
};

class Notifications final : public QObject {
  Q_OBJECT

 public:
  // On the session bus, connected at the first notice: a run that gets none
  // never connects.
  Notifications();
  explicit Notifications(QDBusConnection bus, QString service = QString::fromLatin1(kNotificationService));
  ~Notifications() override;
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Shows a notice; plain text (the service is sent it escaped).
  void Show(const QString& summary, const QString& body);

  // The window of our own, once a notice needed it; null before.
  NoticeWindow* Window() const { return window_.get(); }

 signals:
  // The service took the notice (its id), or the window showed it.
  void Notified(uint id);
  void ShownInWindow();

 private:
  void ShowInWindow(const QString& summary, const QString& body);

  std::optional<QDBusConnection> bus_;
  QString service_;
  std::unique_ptr<NoticeWindow> window_;
};

// The minimised window's mail indication mirrored on the tray: the tray
// icon follows the window's icon (the mail, no-mail and blinking pictures)
// and activating it brings the window back. The blink's empty picture shows
// there only while the window is minimised: a restored window may keep it,
// and a tray icon nobody can see is no way back. It is shown only where the
// desktop has a tray, and the window keeps its own place on the task bar.
class TrayIndicator final : public QObject {
  Q_OBJECT

 public:
  explicit TrayIndicator(QWidget& window, bool tray_available);
  ~TrayIndicator() override;
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void SetToolTip(const QString& text);
  QString ToolTip() const { return tool_tip_; }
  // The icon on the tray; null where the desktop has none.
  QSystemTrayIcon* TrayIcon() const { return tray_.get(); }

 signals:
  void Activated();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowWindowIcon();

  QPointer<QWidget> window_;
  QString tool_tip_;
  QIcon last_picture_;  // the last one that is not empty
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace platform::qt
