#pragma once
// The list of the messages kept in the mailbox.

#include <string_view>

#include "ui/dialog.h"

class QLabel;
class QListWidget;

namespace ui {

class ArchivesBox : public DesignedDialog {
 public:
  explicit ArchivesBox(QWidget* parent = nullptr);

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
};

}  // namespace ui
