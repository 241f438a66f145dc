/*
 * Asks for the old password and twice for the new one, and leaves all judgement to the caller. OK
 * passes the three entries to the `change` callback, writes back what it left in them and closes
 * the dialog; Run then reads the fields once more and returns them. The line edits are therefore
 * the only store between the callback and Run's result, and `change` has to be set before Run.
 */
#include "ui/password_change.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/desktop.h"
#include "ui/icons.h"
#include "ui/password_check.h"
#include "ui/text.h"

namespace ui {

PasswordChange::PasswordChange(QWidget* parent)
    : DesignedDialog({"PasswordChange",
                      QStringLiteral("Security Manager"),
                      {852, 3144, 6048, 2016},
                      Border::Dialog,
                      false,
                      0,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  constexpr TwipsRect kImage2{216, 108, 384, 384};
  // The picture is drawn for the pixel width its twips rectangle converts to, so it fits the
  // control.
  Image2 = b.Picture("Image2", kImage2, icons::KeyPicture(ToPixels(kImage2).width()));
  Label4 = b.Label("Label4", {936, 180, 2592, 252}, QStringLiteral("Change Password"), 5);
  Label1 = b.Label("Label1", {180, 780, 3012, 252}, QStringLiteral("Please Enter Your Old Password"), 7);
  OldPass = b.TextBox("OldPass", {3240, 720, 1632, 288}, 0, kPasswordLength, 330);
  Label2 = b.Label("Label2", {180, 1200, 3012, 252}, QStringLiteral("Please Enter Your New Password"), 6);
  NewPass1 = b.TextBox("NewPass1", {3240, 1140, 1632, 288}, 1, kPasswordLength, 330);
  Label3 = b.Label("Label3", {180, 1620, 3012, 252}, QStringLiteral("Please Re'Enter Your Password"), 8);
  NewPass2 = b.TextBox("NewPass2", {3240, 1560, 1632, 288}, 2, kPasswordLength, 330);
  // All three boxes share one style object. QWidget::setStyle does not take ownership, which is
  // why the style is a member of the dialog.
  for (QLineEdit* box : {OldPass, NewPass1, NewPass2}) {
    MakePasswordBox(*box, asterisks_);
  }
  PassOk = b.Button("PassOk", {5100, 180, 792, 432}, QStringLiteral("Ok"), 3, 330);
  PassQuit = b.Button("PassQuit", {5100, 780, 792, 432}, QStringLiteral("Quit"), 4);
  b.ApplyTabOrder();
  SetDefaultButton(PassOk);
  SetCancelButton(PassQuit);
  connect(PassOk, &QPushButton::clicked, this, [this] {
    PasswordChangeChoice entries = Entries();
    if (change) change(entries);
    // Without this step Run would return what the user typed, not what the callback made of it. If
    // `change` empties `repeated`, NewPass2 is emptied and Run returns an empty `repeated`.
    OldPass->setText(FromCp1252(entries.old_password));
    NewPass1->setText(FromCp1252(entries.new_password));
    NewPass2->setText(FromCp1252(entries.repeated));
    accept();
  });
  connect(PassQuit, &QPushButton::clicked, this, &QDialog::reject);
}

PasswordChangeChoice PasswordChange::Entries() const {
  return {ToCp1252(OldPass->text()), ToCp1252(NewPass1->text()), ToCp1252(NewPass2->text())};
}

std::optional<PasswordChangeChoice> PasswordChange::Run(platform::Desktop& desktop, bool asks_old) {
  CentreOnScreen(*this, desktop.ScreenSizeTwips());
  // Set on every run, so one dialog can serve both cases. Hiding the box does not take it out of
  // Entries(), which still reads its text.
  Label1->setVisible(asks_old);
  OldPass->setVisible(asks_old);
  desktop.RunModal(*this);
  if (result() != QDialog::Accepted) return std::nullopt;
  return Entries();
}

}  // namespace ui
