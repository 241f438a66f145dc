/*
 * Builds an information window, fills it from one structure and shows it modally. The constructor
 * leaves the value labels empty, Load writes the parts it was given into them, and Run places and
 * opens the window, so Load has to come before Run for the user to see the content.
 */
#include "ui/conn_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/desktop.h"
#include "ui/text.h"

namespace ui {
ConnForm::ConnForm(QWidget* parent)
    : DesignedDialog({"ConnForm",
                      QStringLiteral("Connection Information"),
                      {2688, 1788, 4356, 4536},
                      Border::Dialog,
                      true,
                      0,
                      QColor(kLightGrey)},
                     parent) {
  FormBuilder& b = Builder();
  const Qt::Alignment right = Qt::AlignRight;
  Label10 = b.Label("Label10", {180, 90, 1635, 255}, QStringLiteral("Session Settings:"), 16);
  Frame1 = b.Frame("Frame1", {180, 270, 3975, 2445}, 17);
  // Controls made from here to the reset are children of the frame, placed from its corner:
  // HelpLabel ends at 1530 + 2355 = 3885, within the frame's 3975.
  b.SetContainer(Frame1);
  Label11 = b.Label("Label11", {360, 270, 1005, 195}, QStringLiteral("User Name:"), 15, right);
  UserLabel = b.Label("UserLabel", {1530, 270, 2265, 195}, QString(), 13);
  Label3_0 = b.Label(ArrayName("Label3", 0), {432, 540, 912, 192}, QStringLiteral("Object Id:"), 11, right);
  UserObjectId = b.Label("UserObjectId", {1530, 540, 1725, 195}, QString(), 7);
  Label5_0 = b.Label(ArrayName("Label5", 0), {90, 810, 1275, 195}, QStringLiteral("Node Address:"), 6, right);
  NodeLabel = b.Label("NodeLabel", {1548, 816, 1728, 192}, QString(), 5);
  Label1 = b.Label("Label1", {270, 1440, 1095, 195}, QStringLiteral("Mail Server:"), 14, right);
  ServerLabel = b.Label("ServerLabel", {1530, 1440, 2265, 195}, QString(), 12);
  Label2_0 = b.Label(ArrayName("Label2", 0), {360, 1710, 1005, 195}, QStringLiteral("Internet N\u00BA:"), 1, right);
  NetworkLabel = b.Label("NetworkLabel", {1530, 1710, 1725, 195}, QString(), 0);
  Label9 = b.Label("Label9", {90, 1980, 1275, 195}, QStringLiteral("Help Location:"), 4, right);
  HelpLabel = b.Label("HelpLabel", {1530, 1980, 2355, 195}, QString(), 2);
  b.SetContainer(nullptr);
  Label7 = b.Label("Label7", {270, 2880, 735, 255}, QStringLiteral("Conn #"), 9);
  Label8 = b.Label("Label8", {1980, 2880, 1155, 255}, QStringLiteral("Login Time"), 10);
  connList = b.ListBox("connList", {240, 3150, 3912, 816}, 8);
  OKButton = b.Button("OKButton", {1710, 4050, 732, 372}, QStringLiteral("&OK"), 3);
  // OKButton with tab 3 comes before connList with tab 8, and the labels take no focus, so the
  // window opens on OK.
  b.ApplyTabOrder();
  SetDefaultButton(OKButton);
  SetCancelButton(OKButton);
  // An information window: its one button only closes it.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The five address texts arrive together or not at all, and the user name separately. Labels are
// overwritten, while connection lines are added after those already in the list.
void ConnForm::Load(const ConnFormContent& content) {
  if (content.addresses) {
    const ConnFormAddresses& a = *content.addresses;
    ServerLabel->setText(FromCp1252(a.ServerLabel));
    NetworkLabel->setText(FromCp1252(a.NetworkLabel));
    NodeLabel->setText(FromCp1252(a.NodeLabel));
    UserObjectId->setText(FromCp1252(a.UserObjectId));
    HelpLabel->setText(FromCp1252(a.HelpLabel));
  }
  if (content.UserLabel) UserLabel->setText(FromCp1252(*content.UserLabel));
  for (const std::string& line : content.connList) connList->addItem(FromCp1252(line));
}

void ConnForm::Run(platform::Desktop& desktop) {
  // Overrides the designed place: a screen 15360 twips wide and a window 4356 wide give left =
  // (15360 - 4356) / 2 = 5502.
  CentreOnScreen(*this, desktop.ScreenSizeTwips());
  desktop.RunModal(*this);
}

}  // namespace ui
