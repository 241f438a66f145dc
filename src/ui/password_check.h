#pragma once
// The mailbox password prompt: it asks the caller about each password
// typed and says whether the user got past it.

#include <functional>
#include <string>

#include "store/mailbox.h"
#include "ui/dialog.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;

namespace platform {
class Desktop;
}

namespace ui {

// As many characters as the mailbox header holds.
inline constexpr int kPasswordLength = static_cast<int>(store::mailbox_layout::PasswordWidth);

// The caller's answer to a password typed.
struct PasswordVerdict {
  enum class Step {
    Accept,    // the prompt closes: the user is in
    TryAgain,  // the field is emptied and `caption` shows under it
    Close,     // the prompt closes: the program ends
  };
  Step step = Step::TryAgain;
  std::string caption;  // code page 1252
};

class PasswordCheck : public DesignedDialog {
 public:
  explicit PasswordCheck(QWidget* parent = nullptr);

  // Called on OK with the password typed (code page 1252).
  std::function<PasswordVerdict(const std::string&)> check;

  // Centres the prompt and shows it modally through `desktop`: true when
  // `check` accepted a password, false when it closed the prompt or the
  // user quit (Quit, Escape, the close box).
  bool Run(platform::Desktop& desktop);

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
