/*
 * Prompts for a password and lets a callback decide what happens next. Each OK sends the typed
 * text to `check`, whose verdict closes the prompt as accepted, closes it as rejected, or empties
 * the field for another try. Run shows the prompt modally and reduces the outcome to true or
 * false.
 */
#include "ui/password_check.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/desktop.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace ui {

// Only the display is masked: text() still returns the real characters. The style is not owned by
// the box and must outlive its use there; PasswordChange prepares its fields with this function
// too.
void MakePasswordBox(QLineEdit& box, AsteriskPasswordStyle& style) {
  box.setMaxLength(kPasswordLength);
  box.setEchoMode(QLineEdit::Password);
  box.setStyle(&style);
}

PasswordCheck::PasswordCheck(QWidget* parent)
    : DesignedDialog({"PasswordCheck",
                      QStringLiteral("MailBox Security Manager"),
                      {1968, 4800, 4728, 1440},
                      Border::Dialog,
                      false,
                      0,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  constexpr TwipsRect kImage1{120, 120, 384, 384};
  Image1 = b.Picture("Image1", kImage1, icons::LockPicture(ToPixels(kImage1).width()));
  Label1 = b.Label("Label1", {780, 180, 2712, 192}, QStringLiteral("Please Enter Your Password"), 3);
  PasswordField = b.TextBox("PasswordField", {1044, 540, 1752, 300}, 0, kPasswordLength, 420);
  MakePasswordBox(*PasswordField, asterisks_);
  PasswordLabel = b.Label("PasswordLabel", {180, 1020, 3492, 252}, QString(), 4);
  PassOk = b.Button("PassOk", {3720, 210, 792, 432}, QStringLiteral("Ok"), 1, 420);
  PassQuit = b.Button("PassQuit", {3720, 840, 792, 432}, QStringLiteral("Quit"), 2);
  b.ApplyTabOrder();
  SetDefaultButton(PassOk);
  SetCancelButton(PassQuit);
  connect(PassOk, &QPushButton::clicked, this, [this] {
    // With no callback set, the default verdict applies: TryAgain with an empty caption, so OK
    // just clears the field and the prompt stays open.
    const PasswordVerdict verdict = check ? check(ToCp1252(PasswordField->text())) : PasswordVerdict{};
    switch (verdict.step) {
      case PasswordVerdict::Step::Accept:
        accept();
        return;
      case PasswordVerdict::Step::TryAgain:
        PasswordField->clear();
        PasswordLabel->setText(FromCp1252(verdict.caption));
        // Clicking OK can move the focus to the button, so it is put back for typing at once.
        PasswordField->setFocus();
        return;
      // Ends in the same reject() as the Quit button, so Run returns false for both and its caller
      // cannot tell them apart.
      case PasswordVerdict::Step::Close:
        reject();
        return;
    }
  });
  connect(PassQuit, &QPushButton::clicked, this, &QDialog::reject);
}

bool PasswordCheck::Run(platform::Desktop& desktop) {
  CentreOnScreen(*this, desktop.ScreenSizeTwips());
  desktop.RunModal(*this);
  return result() == QDialog::Accepted;
}

}  // namespace ui
