#pragma once
// The help window: the program's HTML help file in a text browser, opened at
// the topic of a help context (the anchor "context-N"), with a search box
// that finds the next occurrence of a word. One window serves every request;
// Escape closes it.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace platform::qt {

// Where a window of outer size `size` goes beside the owner's outer
// rectangle `owner` on the screen's available area `screen`: on its right
// when it fits there, else on its left, else below, else above, else on the
// wider side narrowed to fit, else wherever it stays on the screen. Its
// outer rectangle.
QRect PlaceBeside(const QRect& owner, const QSize& size, const QRect& screen);

class HelpWindow final : public QWidget {
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the help file at the topic of `context`, or at its beginning for
  // the contents (`context` < 0); false when the file cannot be read, and
  // the window is then left as it was.
  bool Open(const QString& file, int context);
  // Shows how to use this window, without a help file.
  void OpenHelpOnHelp();
  // Where the window first shows: beside `owner`, not over it.
  void SetOwner(const QWidget* owner) { owner_ = owner; }

  // Selects the next occurrence of `text` after the cursor, going on from
  // the beginning at the end; case does not matter. False when the text is
  // nowhere.
  bool FindNext(const QString& text);

  QTextBrowser& Browser() const { return *browser_; }
  QLineEdit& SearchField() const { return *search_; }
  QLabel& SearchStatus() const { return *status_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Present();
  void FindFromField();
  void ScrollToTopic(const QString& anchor);

  QTextBrowser* browser_;
  QLineEdit* search_;
  QPushButton* find_next_;
  QPushButton* back_;
  QPushButton* contents_;
  QLabel* status_;
  const QWidget* owner_ = nullptr;
};

}  // namespace platform::qt
