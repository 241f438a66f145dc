#pragma once
// The mailbox password prompt.

#include "store/mailbox.h"
#include "ui/dialog.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;

namespace ui {

// As many characters as the mailbox header holds.
inline constexpr int kPasswordLength = static_cast<int>(store::mailbox_layout::PasswordWidth);

class PasswordCheck : public DesignedDialog {
 public:
  explicit PasswordCheck(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* PasswordField = nullptr;
  QLabel* PasswordLabel = nullptr;
  QPushButton* PassOk = nullptr;
  QPushButton* PassQuit = nullptr;

 private:
  AsteriskPasswordStyle asterisks_;
};

// A text box of at most 20 characters that shows one '*' per character.
void MakePasswordBox(QLineEdit& box, AsteriskPasswordStyle& style);

}  // namespace ui
