#pragma once
// Setting, changing or removing the mailbox password.

#include "ui/dialog.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;

namespace ui {

class PasswordChange : public DesignedDialog {
 public:
  explicit PasswordChange(QWidget* parent = nullptr);

  QLabel* Image2 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* OldPass = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* NewPass1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* NewPass2 = nullptr;
  QPushButton* PassOk = nullptr;
  QPushButton* PassQuit = nullptr;

 private:
  AsteriskPasswordStyle asterisks_;
};

}  // namespace ui
