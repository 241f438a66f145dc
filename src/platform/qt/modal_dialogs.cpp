#include "platform/qt/modal_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace platform::qt {

void CancelModalDialogs() {
  // done() hides the dialog, so the next one down becomes the active one;
  // a modal widget that is no dialog ends the walk.
  while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
    dialog->done(QDialog::Rejected);
  }
}

DialogCanceller::DialogCanceller() { QApplication::instance()->installEventFilter(this); }

bool DialogCanceller::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && dialog->isWindow()) {
      // After its exec has begun: a dialog ended before it runs would wait.
      QPointer<QDialog> shown(dialog);
      QTimer::singleShot(0, this, [shown] {
        if (shown && shown->isVisible()) shown->done(QDialog::Rejected);
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace platform::qt
