#pragma once
// Keeps a received message from being typed over: while it is on, the body
// box takes no keystroke, paste, cut, drop or input-method text, yet the
// caret still moves and text can be selected and copied.

class QPlainTextEdit;

namespace ui {

void SetReceivedMessageGuard(QPlainTextEdit& body, bool on);

}  // namespace ui
