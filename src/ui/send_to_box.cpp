#include "ui/send_to_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/text.h"

namespace ui {

SendToBox::SendToBox(QWidget* parent)
    : DesignedDialog({"SendToBox",
                      QStringLiteral("Send Mail To User"),
                      {3408, 5868, 4860, 2292},
                      Border::Dialog,
                      true,
                      0,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  Label1 = b.Label("Label1", {2340, 90, 2355, 195}, QStringLiteral("Send To Users / Groups:"), 0);
  CheckAck = b.CheckBoxRight("CheckAck", {180, 180, 2055, 285}, QStringLiteral("Acknowledgment:"), 1, 400);
  CheckNoti = b.CheckBoxRight("CheckNoti", {180, 600, 2055, 285}, QStringLiteral("Notification:"), 2, 400);
  CheckAtt = b.CheckBoxRight("CheckAtt", {180, 1020, 2055, 285}, QStringLiteral("Attach Data File:"), 3, 400);
  FileSpec = b.DisplayField("FileSpec", {180, 1380, 1812, 288}, 4, 400);
  List1 = b.ListBox("List1", {2340, 360, 2292, 1584}, 5, 400);
  List1->setSelectionMode(QAbstractItemView::MultiSelection);
  Ok = b.Button("Ok", {180, 1800, 735, 375}, QStringLiteral("OK"), 6, 400);
  Cancel = b.Button("Cancel", {1080, 1800, 1095, 375}, QStringLiteral("Cancel"), 7);
  b.ApplyTabOrder();
  SetDefaultButton(Ok);
  SetCancelButton(Cancel);
}

void SendToBox::SetFileSpec(std::string_view text) { FileSpec->setText(FromCp1252(text)); }

}  // namespace ui
