#pragma once
// Setting, changing or removing the mailbox password: the dialog hands
// the three entries to the caller on OK and shows what it leaves in them.

#include <functional>
#include <optional>
#include <string>

#include "ui/dialog.h"
#include "ui/widgets.h"

class QLabel;
class QLineEdit;

namespace platform {
class Desktop;
}

namespace ui {

// The three entries, in code page 1252.
struct PasswordChangeChoice {
  std::string old_password;
  std::string new_password;
  std::string repeated;
};

class PasswordChange : public DesignedDialog {
 public:
  explicit PasswordChange(QWidget* parent = nullptr);

  // Called on OK with the entries; the fields then show what it left in
  // them, and the dialog closes.
  std::function<void(PasswordChangeChoice&)> change;

  // Centres the dialog and shows it modally through `desktop`, with the old
  // password's line only when `asks_old`: the entries as `change` left
  // them, or none when the user quit.
  std::optional<PasswordChangeChoice> Run(platform::Desktop& desktop, bool asks_old);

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
  PasswordChangeChoice Entries() const;

  AsteriskPasswordStyle asterisks_;
};

}  // namespace ui
