#pragma once
// The send dialog: recipients, options and the attachment.

#include "ui/dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace ui {

inline constexpr char kNoAttachmentsText[] = "[ No Attachments ]";

class SendToBox : public DesignedDialog {
 public:
  explicit SendToBox(QWidget* parent = nullptr);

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
