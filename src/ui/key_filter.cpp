#include "ui/key_filter.h"

#include <QPlainTextEdit>

namespace ui {

// A read-only box with keyboard selection, rather than a handler that drops
// typed characters one by one: that would still let Delete, Paste, the Edit
// menu and drag and drop change the text.
void SetReceivedMessageGuard(QPlainTextEdit& body, bool on) {
  body.setReadOnly(on);
  if (on) {
    body.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  } else {
    body.setTextInteractionFlags(Qt::TextEditorInteraction);
  }
}

}  // namespace ui
