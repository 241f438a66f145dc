#pragma once
// The two dialogs that choose a mail file name in the mail directory.

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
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

// Both dialogs, before they show: centred on `screen`, a reduced system
// menu, a double click in the list presses OK, and the file-name box takes
// no character `refuses` names (`refused` runs for each, a beep); keys that
// move the focus or close the dialog pass.
void PrepareMailFileDialog(DesignedDialog& dialog, MailFileControls& c, const platform::ScreenSize& screen,
                           std::function<bool(char32_t)> refuses, std::function<void()> refused);

// The list shows these file names (code page 1252), in their order.
void ShowFileNames(MailFileControls& c, const std::vector<std::string>& names);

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
