#pragma once
// The mailbox password prompt.

#include "ui/dialog.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;

namespace ui {

inline constexpr int kPasswordLength = 20;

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
