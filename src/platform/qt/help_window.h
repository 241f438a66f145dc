#pragma once
// The help window: the program's HTML help file in a text browser, opened at
// the topic of a help context (the anchor "context-N"), with a search box
// that finds the next occurrence of a word. One window serves every request;
// Escape closes it.

#include <QString>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace platform::qt {

class HelpWindow final : public QWidget {
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the help file at the topic of `context`, or at its beginning for
  // the contents (`context` < 0); false when the file cannot be read, and
  // the window is then left as it was.
  bool Open(const QString& file, int context);
  // Shows how to use this window, without a help file.
  void OpenHelpOnHelp();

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
};

}  // namespace platform::qt
