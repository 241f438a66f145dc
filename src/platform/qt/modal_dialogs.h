#pragma once
// Ending the modal dialogs that wait for an answer, as the program does when
// it is told to end while one is open.

#include <QObject>

namespace platform::qt {

// Ends every open modal dialog (message boxes among them) as cancelled,
// innermost first; their callers go on once the event loop runs again.
void CancelModalDialogs();

// While it lives, every dialog that shows is cancelled as soon as it shows.
class DialogCanceller : public QObject {
 public:
  DialogCanceller();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace platform::qt
