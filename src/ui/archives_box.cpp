/*
 * Lists mailbox entries and turns clicks, double clicks and the Delete key into requests.
 * ShowEntries fills the list; nothing here reads, prints or deletes a message itself. Button
 * clicks and double clicks go through Request, which emits the chosen signal with the number of
 * the current entry, and the Delete key joins the Delete button's path.
 */
#include "ui/archives_box.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ui/text.h"
#include "ui/widgets.h"

namespace ui {
namespace {
constexpr int kTabStopTwips = 840;
}

ArchivesBox::ArchivesBox(QWidget* parent)
    : DesignedDialog({"ArchivesBox",
                      QStringLiteral("Read Mail Archives"),
                      {168, 1620, 8472, 3348},
                      Border::Dialog,
                      true,
                      220,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  Label1_2 = b.Label(ArrayName("Label1", 2), {180, 60, 1212, 252}, QStringLiteral("From"), 5);
  Label1_3 = b.Label(ArrayName("Label1", 3), {1890, 60, 2475, 255}, QStringLiteral("Comments"), 6);
  Label1_1 = b.Label(ArrayName("Label1", 1), {6030, 60, 1455, 255}, QStringLiteral("Date Stamp"), 7);
  // ListBox gives the list a focus-frame delegate; the one set below replaces it, so rows here are
  // painted by TabStopDelegate alone.
  List1_1 = b.ListBox(ArrayName("List1", 1), {150, 300, 8148, 2352}, 0, 220);
  // The list box's tab stops: every 32 dialog units of the form font, which
  // puts the columns under their headings.
  List1_1->setItemDelegate(new TabStopDelegate(TwipsToPixels(kTabStopTwips), List1_1));
  CancelArchiveButton = b.Button("CancelArchiveButton", {1230, 2850, 1095, 375}, QStringLiteral("&Cancel"), 1);
  ViewArchiveButton = b.Button("ViewArchiveButton", {2850, 2850, 1095, 375}, QStringLiteral("&Read"), 2, 110);
  PrintArchiveButton = b.Button("PrintArchiveButton", {4500, 2850, 1095, 375}, QStringLiteral("&Print"), 3, 220);
  DeleteArchiveButton = b.Button("DeleteArchiveButton", {6180, 2850, 1095, 375}, QStringLiteral("&Delete"), 4, 220);
  // The list has tab 0 and opens with the focus; the labels take none and are skipped.
  b.ApplyTabOrder();
  SetDefaultButton(ViewArchiveButton);
  SetCancelButton(CancelArchiveButton);
  connect(ViewArchiveButton, &QPushButton::clicked, this, [this] { Request(&ArchivesBox::ReadRequested); });
  connect(List1_1, &QListWidget::itemDoubleClicked, this, [this] { Request(&ArchivesBox::ReadRequested); });
  connect(PrintArchiveButton, &QPushButton::clicked, this, [this] { Request(&ArchivesBox::PrintRequested); });
  connect(DeleteArchiveButton, &QPushButton::clicked, this, [this] { Request(&ArchivesBox::DeleteRequested); });
  List1_1->installEventFilter(this);
}

// Replaces the old lines. After an empty vector no row is current, so Request emits nothing.
void ArchivesBox::ShowEntries(const std::vector<std::string>& lines) {
  List1_1->clear();
  for (const std::string& line : lines) List1_1->addItem(FromCp1252(line));
  if (List1_1->count() > 0) List1_1->setCurrentRow(0);
}

// currentRow is -1 without a current row and counts from 0, while the signals count from 1: the
// top row goes out as entry 1.
void ArchivesBox::Request(void (ArchivesBox::*request)(int)) {
  if (const int row = List1_1->currentRow(); row >= 0) emit(this->*request)(row + 1);
}

// The Delete key in the list presses the Delete button.
bool ArchivesBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List1_1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // click() does nothing while the button is disabled, but the key is consumed either way.
    DeleteArchiveButton->click();
    return true;
  }
  return DesignedDialog::eventFilter(watched, event);
}

// Measures in whole pixels before converting, so the result moves in steps of one pixel.
int ArchivesBox::DisplayWidthTwips(std::string_view cp1252_text) const {
  return PixelsToTwips(QFontMetrics(List1_1->font()).horizontalAdvance(FromCp1252(cp1252_text)));
}

}  // namespace ui
