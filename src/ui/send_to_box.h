#pragma once
// The send dialog: recipients, options and the attachment.

#include <string_view>

#include "ui/dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace ui {

class SendToBox : public DesignedDialog {
 public:
  explicit SendToBox(QWidget* parent = nullptr);

  // What FileSpec shows (code page 1252): the chosen attachment, or the
  // caller's text for none.
  void SetFileSpec(std::string_view text);

  QLabel* Label1 = nullptr;
  QCheckBox* CheckAck = nullptr;
  QCheckBox* CheckNoti = nullptr;
  QCheckBox* CheckAtt = nullptr;
  QLineEdit* FileSpec = nullptr;
  QListWidget* List1 = nullptr;
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
};

}  // namespace ui
