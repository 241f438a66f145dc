/*
 * Shows an information box whose layout is fixed in the constructor and whose texts come from the
 * caller. Load replaces the window title and five labels, and Run centres the box and shows it
 * modally. Load belongs before Run, or the designed texts appear.
 */
#include "ui/prog_info.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "platform/desktop.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace ui {

ProgInfo::ProgInfo(QWidget* parent)
    : DesignedDialog(
          {"ProgInfo", QStringLiteral("About App Name"), {2520, 1416, 4356, 4308}, Border::Dialog, true, 0, QColor()},
          parent) {
  FormBuilder& b = Builder();
  // Only width and height are used, so the rectangles sit at 0, 0; each size serves a pair of
  // pictures.
  const QRect small = ToPixels({0, 0, 492, 612});
  const QRect tall = ToPixels({0, 0, 552, 804});
  Picture1_1 = b.Picture(ArrayName("Picture1", 1), {420, 120, 492, 612},
                         icons::LetterPicture(small.width(), small.height()));
  Picture1_0 = b.Picture(ArrayName("Picture1", 0), {3540, 120, 492, 612},
                         icons::LetterPicture(small.width(), small.height()));
  Label1 = b.Label("Label1", {900, 180, 2535, 375}, QStringLiteral("App Name"), 3, Qt::AlignHCenter);
  Label1->setFont(fonts::TimesNewRoman(10.2, true));
  Label2 = b.Label("Label2", {1050, 600, 2235, 1395}, QStringLiteral(" Company Address"), 2, Qt::AlignHCenter);
  Label2->setWordWrap(true);
  Image2 = b.Picture("Image2", {276, 1500, 552, 804}, icons::FeatherPicture(tall.width(), tall.height()));
  Image1 = b.Picture("Image1", {3396, 1500, 552, 804}, icons::FeatherPicture(tall.width(), tall.height()));
  Command1 = b.Button("Command1", {1530, 2070, 1212, 372}, QStringLiteral("Ok"), 1);
  Label3 = b.Label("Label3", {1110, 2520, 2145, 225}, QString(), 8, Qt::AlignHCenter);
  Line1 = b.HorizontalLine("Line1", 90, 4290, 3120);
  // Names and values are two separate labels with the same top and height. A name stands beside
  // its value only if both texts have their lines in the same order and number.
  Info = b.Label("Info", {150, 3210, 2325, 1035}, QString(), 5);
  InfoValues = b.Label("InfoValues", {2520, 3210, 1725, 1035}, QString(), 6);
  b.ApplyTabOrder();
  SetDefaultButton(Command1);
  // One button takes both roles, as there is nothing to cancel.
  SetCancelButton(Command1);
  // An information window: its one button only closes it.
  connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
}

void ProgInfo::Load(const ProgInfoContent& content) {
  setWindowTitle(FromCp1252(content.title));
  Label1->setText(FromCp1252(content.Label1));
  Label2->setText(FromCp1252(content.Label2));
  Label3->setText(FromCp1252(content.Label3));
  // These two are UTF-8, the texts above code page 1252. Swapping the conversions would garble
  // accented letters: é is the single byte E9 in 1252 but C3 A9 in UTF-8.
  Info->setText(QString::fromStdString(content.Info));
  InfoValues->setText(QString::fromStdString(content.InfoValues));
}

void ProgInfo::Run(platform::Desktop& desktop) {
  CentreOnScreen(*this, desktop.ScreenSizeTwips());
  desktop.RunModal(*this);
}

}  // namespace ui
