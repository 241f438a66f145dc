/*
 * Lays out the Save and Open dialogs from one shared routine and gives them their common
 * behaviour. Each constructor hands Build its own positions, tab numbers and help number; Build
 * fills the MailFileControls part of the dialog, and the constructor then sets the focus order and
 * the default and cancel buttons. PrepareMailFileDialog adds the key filter and the double click,
 * and ShowFileNames fills the list.
 */
#include "ui/mail_file_dialogs.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <utility>

#include "ui/text.h"

namespace ui {
namespace {

// Sits in front of the text box and swallows a refused key press by returning true, so the box
// never sees it. `refuses` must hold a function, since it is called unchecked; `refused` may be
// empty.
class FileNameKeyFilter : public QObject {
 public:
  FileNameKeyFilter(std::function<bool(char32_t)> refuses, std::function<void()> refused, QObject* parent)
      : QObject(parent), refuses_(std::move(refuses)), refused_(std::move(refused)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tab and Escape carry text of their own, so they are let through by key code before the text
    // is looked at.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape ||
        key->text().isEmpty()) {
      return QObject::eventFilter(watched, event);
    }
    // Backspace and Enter also carry text, as control characters, so `refuses` is asked about them
    // too and must accept them for those keys to work.
    if (!refuses_(key->text().toUcs4().value(0))) return QObject::eventFilter(watched, event);
    if (refused_) refused_();
    return true;
  }

 private:
  std::function<bool(char32_t)> refuses_;
  std::function<void()> refused_;
};

const QString kFileNameCaption = QStringLiteral("File Name:");
const QString kFileTypeCaption = QStringLiteral("List Files Of Type:");
const QString kMailFilesType = QStringLiteral("Mail Files (*.NTS)");

// Filled by position in the constructors, so the order of the fields matters: two swapped
// rectangles or tab numbers would still compile.
struct Places {
  TwipsRect files, text, list, label, combo, ok, cancel;
  int files_tab, text_tab, list_tab, label_tab, combo_tab, ok_tab, cancel_tab;
  int help;  // of the text box, the list (Open only) and OK
};

void Build(FormBuilder& b, MailFileControls& c, const Places& p, bool list_help) {
  c.Files = b.Label("Files", p.files, kFileNameCaption, p.files_tab);
  c.Text1 = b.TextBox("Text1", p.text, p.text_tab, kMailFileNameLength, p.help);
  c.List1 = b.ListBox("List1", p.list, p.list_tab, list_help ? p.help : 0);
  c.Label4 = b.Label("Label4", p.label, kFileTypeCaption, p.label_tab);
  c.Combo1 = b.DropDownCombo("Combo1", p.combo, kMailFilesType, p.combo_tab);
  // The box shows the one file type and cannot be changed.
  c.Combo1->setEnabled(false);
  c.OkButton = b.Button("OkButton", p.ok, QStringLiteral("OK"), p.ok_tab, p.help);
  c.CancelButton = b.Button("CancelButton", p.cancel, QStringLiteral("Cancel"), p.cancel_tab);
}

}  // namespace

SaveMailFile::SaveMailFile(QWidget* parent)
    : DesignedDialog({"SaveMailFile",
                      QStringLiteral("Save Mail As"),
                      {2628, 1800, 3876, 2676},
                      Border::Sizable,
                      true,
                      131,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  Build(b, *this,
        {{90, 90, 2055, 195},
         {108, 324, 2352, 300},
         {96, 684, 2352, 1008},
         {90, 1980, 2025, 255},
         {72, 2256, 2352, 288},
         {2700, 360, 1032, 372},
         {2700, 1020, 1032, 372},
         5,
         0,
         1,
         6,
         2,
         3,
         4,
         131},
        false);
  // Starting from the list's own palette changes the background alone and keeps its other colours.
  QPalette grey = List1->palette();
  grey.setColor(QPalette::Base, QColor(kLightGrey));
  List1->setPalette(grey);
  b.ApplyTabOrder();
  SetDefaultButton(OkButton);
  SetCancelButton(CancelButton);
}

OpenMailFile::OpenMailFile(QWidget* parent)
    : DesignedDialog({"OpenMailFile",
                      QStringLiteral("Open Mail File"),
                      {6780, 2976, 4020, 2700},
                      Border::Dialog,
                      true,
                      120,
                      QColor()},
                     parent) {
  FormBuilder& b = Builder();
  Build(b, *this,
        {{180, 96, 1212, 192},
         {180, 330, 2352, 288},
         {180, 720, 2352, 1008},
         {180, 1980, 2205, 255},
         {180, 2250, 2352, 288},
         {2700, 360, 1152, 372},
         {2700, 960, 1152, 372},
         0,
         1,
         2,
         7,
         6,
         3,
         4,
         120},
        true);
  // Tab 5 is the number left free between Cancel's 4 and the combo box's 6. The button must be
  // added before ApplyTabOrder, which chains the controls made so far.
  DeleteFileButton = b.Button("DeleteFileButton", {2700, 1560, 1152, 372}, QStringLiteral("&Delete File"), 5, 120);
  b.ApplyTabOrder();
  SetDefaultButton(OkButton);
  SetCancelButton(CancelButton);
}

void PrepareMailFileDialog(DesignedDialog& dialog, MailFileControls& c, const platform::ScreenSize& screen,
                           std::function<bool(char32_t)> refuses, std::function<void()> refused) {
  CentreOnScreen(dialog, screen);
  ReduceSystemMenu(dialog);
  // The dialog owns the filter and deletes it with itself. Call this function once per dialog: a
  // second call would add another filter and another double-click connection.
  c.Text1->installEventFilter(new FileNameKeyFilter(std::move(refuses), std::move(refused), &dialog));
  QObject::connect(c.List1, &QListWidget::itemDoubleClicked, c.OkButton, &QPushButton::click);
}

void ShowFileNames(MailFileControls& c, const std::vector<std::string>& names) {
  // Clearing first makes the names replace the old list; an empty vector leaves it empty.
  c.List1->clear();
  for (const std::string& name : names) c.List1->addItem(FromCp1252(name));
}

}  // namespace ui
