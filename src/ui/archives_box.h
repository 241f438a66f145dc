#pragma once
// The list of the messages kept in the mailbox. It shows the lines it is
// given and tells which entry the user wants read, printed or deleted.

#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

class QLabel;
class QListWidget;

namespace ui {

class ArchivesBox : public DesignedDialog {
  Q_OBJECT

 public:
  explicit ArchivesBox(QWidget* parent = nullptr);

  // One line per mailbox entry (code page 1252), the first one current.
  void ShowEntries(const std::vector<std::string>& lines);

  // The width of a list line's text in the list's font, in twips; the
  // listing pads its columns with it.
  int DisplayWidthTwips(std::string_view cp1252_text) const;

  QLabel* Label1_2 = nullptr;      // Label1(2), "From"
  QLabel* Label1_3 = nullptr;      // Label1(3), "Comments"
  QLabel* Label1_1 = nullptr;      // Label1(1), "Date Stamp"
  QListWidget* List1_1 = nullptr;  // List1(1)
  QPushButton* CancelArchiveButton = nullptr;
  QPushButton* ViewArchiveButton = nullptr;
  QPushButton* PrintArchiveButton = nullptr;
  QPushButton* DeleteArchiveButton = nullptr;

 signals:
  // The current entry (numbered from 1): Read or a double click, Print,
  // Delete or the Delete key. Nothing is asked while no entry is current.
  void ReadRequested(int entry);
  void PrintRequested(int entry);
  void DeleteRequested(int entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Request(void (ArchivesBox::*request)(int));
};

}  // namespace ui
