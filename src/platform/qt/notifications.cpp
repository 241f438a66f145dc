/*
 * Sends a notice to a D-Bus service without waiting, and puts it in a window here when the bus is
 * not connected or the reply is an error. The outcome comes only as a signal, and ShownInWindow
 * can come before Show returns. The tray part shares nothing with this: a changed icon and a
 * changed window state both lead to FollowWindowIcon, which chooses the picture from the window as
 * it is then.
 */
#include "platform/qt/notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialogButtonBox>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTime>
#include <QVBoxLayout>

#include <utility>

namespace platform::qt {

NoticeWindow::NoticeWindow() : text_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("NoticeWindow"));
  setWindowTitle(QString::fromLatin1(kNoticeWindowTitle));
  // A notice comes while the user works elsewhere: it shows, it does not
  // take the keyboard.
  setAttribute(Qt::WA_ShowWithoutActivating);
  text_->setObjectName(QStringLiteral("NoticeText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Other users can send any number: the oldest go first.
  text_->setMaximumBlockCount(kNoticeWindowLines);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("NoticeCloseButton"));
  close->setText(QStringLiteral("&Close"));  // Alt+C
  close->setDefault(true);
  // Hiding keeps the window and its text, so the next notice is added below the earlier ones.
  connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(420, 200);
}

void NoticeWindow::Append(const QString& summary, const QString& body) {
  const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm"));
  // The newline at the end leaves an empty line between notices. A notice with a one-line body
  // thus takes three blocks, and 1500 blocks hold 500 of them; longer bodies leave room for fewer.
  text_->appendPlainText(time + QStringLiteral("  ") + summary + QLatin1Char('\n') + body + QLatin1Char('\n'));
  show();
  raise();
}

void NoticeWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter on the keypad comes with KeypadModifier, so it must be let through beside the bare
      // keys; with Shift, Ctrl or Alt the key goes on to QWidget.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        hide();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

QString NoticeWindow::Text() const { return text_->toPlainText(); }

Notifications::Notifications() : service_(QString::fromLatin1(kNotificationService)) {}

Notifications::Notifications(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {}

Notifications::~Notifications() = default;

void Notifications::Show(const QString& summary, const QString& body) {
  if (!bus_) {
    bus_ = QDBusConnection::sessionBus();
  }
  if (!bus_->isConnected()) {
    ShowInWindow(summary, body);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(service_, QString::fromLatin1(kNotificationPath),
                                                     QString::fromLatin1(kNotificationInterface),
                                                     QStringLiteral("Notify"));
  const QString app_id = QString::fromLatin1(kNotificationAppId);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), app_id);
  hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
  // Services that read markup in the body read a broadcast's "<" and "&" as
  // text only when escaped; the body comes from other users.
  call << QStringLiteral("Kestrel") << 0u << app_id << summary << body.toHtmlEscaped() << QStringList() << hints << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kNotifyTimeoutMilliseconds), this);
  // The texts are captured by value because Show has returned by the time the reply comes. With
  // this object as parent and context, a reply after its destruction calls nothing.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, summary, body](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<uint> reply = *done;
    // A timeout counts as an error here, and so does a reply that does not hold a uint.
    if (reply.isError()) {
      ShowInWindow(summary, body);
    } else {
      emit Notified(reply.value());
    }
  });
}

void Notifications::ShowInWindow(const QString& summary, const QString& body) {
  if (!window_) {
    window_ = std::make_unique<NoticeWindow>();
  }
  window_->Append(summary, body);
  emit ShownInWindow();
}

TrayIndicator::TrayIndicator(QWidget& window, bool tray_available) : window_(&window), tool_tip_(window.windowTitle()) {
  if (!tray_available) {
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setObjectName(QStringLiteral("MailTrayIcon"));
  FollowWindowIcon();
  tray_->setToolTip(tool_tip_);
  connect(&window, &QWidget::windowIconChanged, this, &TrayIndicator::FollowWindowIcon);
  // Minimising or restoring does not change the icon, so windowIconChanged alone would leave the
  // wrong picture for the new state.
  window.installEventFilter(this);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
      emit Activated();
    }
  });
  tray_->show();
}

TrayIndicator::~TrayIndicator() = default;

void TrayIndicator::SetToolTip(const QString& text) {
  if (text == tool_tip_) {
    return;
  }
  tool_tip_ = text;
  if (tray_) {
    tray_->setToolTip(text);
  }
}

bool TrayIndicator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::WindowStateChange) {
    FollowWindowIcon();
  }
  return QObject::eventFilter(watched, event);
}

namespace {

bool IsEmptyPicture(const QIcon& icon) {
  if (icon.isNull()) {
    return true;
  }
  // ARGB32 gives each pixel as one QRgb, which the cast below relies on. A single pixel that is
  // not fully transparent ends the search.
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) != 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// The blink's empty phase may be no picture at all; a tray icon without one
// would be taken off the tray, so it gets a transparent one.
void TrayIndicator::FollowWindowIcon() {
  if (!tray_ || !window_) {
    return;
  }
  const QIcon icon = window_->windowIcon();
  // Say the mail picture is followed by an empty one: a minimised window gets the transparent
  // icon, a restored one keeps the mail picture from last_picture_. Before any picture has been
  // seen, both states get the transparent one.
  if (!IsEmptyPicture(icon)) {
    last_picture_ = icon;
    tray_->setIcon(icon);
  } else if (window_->isMinimized() || last_picture_.isNull()) {
    QPixmap empty(32, 32);
    empty.fill(Qt::transparent);
    tray_->setIcon(QIcon(empty));
  } else {
    tray_->setIcon(last_picture_);
  }
}

}  // namespace platform::qt
