#pragma once
// The two dialogs that choose a mail file name in the mail directory.

#include "ui/dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace ui {

// A mail file name is at most 12 characters, an 8.3 name.
inline constexpr int kMailFileNameLength = 12;

// What both dialogs have.
struct MailFileControls {
  QLabel* Files = nullptr;
  QLineEdit* Text1 = nullptr;
  QListWidget* List1 = nullptr;
  QLabel* Label4 = nullptr;
  QComboBox* Combo1 = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

class SaveMailFile : public DesignedDialog, public MailFileControls {
 public:
  explicit SaveMailFile(QWidget* parent = nullptr);
};

class OpenMailFile : public DesignedDialog, public MailFileControls {
 public:
  explicit OpenMailFile(QWidget* parent = nullptr);

  QPushButton* DeleteFileButton = nullptr;
};

}  // namespace ui
