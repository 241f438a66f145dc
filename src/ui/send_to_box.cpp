/*
 * Lets the user pick recipients and sending options for a message. Load fills the list and resets
 * the options, Run shows the dialog, and Choice collects the state of the widgets, both for the
 * `send` callback on OK and for Run's result. A key filter on the list replaces the toolkit's own
 * handling of Space and typed letters. The callbacks are optional and must be set before Run to
 * have an effect.
 */
#include "ui/send_to_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

#include "platform/desktop.h"
#include "ui/text.h"

namespace ui {
namespace {

// The recipient list as the old multi-selection list worked it: Space
// toggles the current entry at any moment, and typing a name's first
// letters moves to it without picking it (the toolkit's list would take a
// Space soon after a letter as part of the name, and pick what it found).
class RecipientListKeys : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returning true keeps the key from the list; everything else goes on to it. The cast of
  // `watched` is unchecked, so the filter may be installed on a QListWidget only.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* list = static_cast<QListWidget*>(watched);
    // Shift is not in this mask, so capital letters still search.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
      return QObject::eventFilter(watched, event);
    }
    if (key->key() == Qt::Key_Space) {
      if (QListWidgetItem* item = list->currentItem()) item->setSelected(!item->isSelected());
      // Space ends the name being typed, so the next letter begins a new prefix.
      typed_.clear();
      return true;
    }
    const QString text = key->text();
    // Arrows, Enter, Tab and Escape carry no printable text and keep their usual effect.
    if (text.isEmpty() || !text.at(0).isPrint()) return QObject::eventFilter(watched, event);
    MoveToTyped(*list, text);
    return true;
  }

 private:
  // Finds the next entry that starts with the letters typed so far. With Adams, Baker and Brown
  // and row 0 current, "b" starts at row 1 and finds Baker; a quick "r" makes "br", starts at row
  // 1 again and reaches Brown. After a pause, "b" starts at row 3, wraps to 0 and finds Baker.
  // Without a match the current row stays.
  void MoveToTyped(QListWidget& list, const QString& text) {
    const bool continued = since_.isValid() && since_.elapsed() < QApplication::keyboardInputInterval();
    typed_ = continued ? typed_ + text : text;
    since_.start();
    // A name being typed further may stay where it is; a new one starts after it.
    const int count = list.count();
    // currentRow() is -1 when no row is current; max turns that into row 0 for a continued name.
    const int first = std::max(0, list.currentRow() + (continued ? 0 : 1));
    for (int step = 0; step < count; ++step) {
      QListWidgetItem* item = list.item((first + step) % count);
      if (item->text().startsWith(typed_, Qt::CaseInsensitive)) {
        // NoUpdate moves the current row but leaves the picked rows as they are.
        list.setCurrentItem(item, QItemSelectionModel::NoUpdate);
        return;
      }
    }
  }

  QString typed_;
  QElapsedTimer since_;
};

}  // namespace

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
  // The dialog is the filter's parent and deletes it.
  List1->installEventFilter(new RecipientListKeys(this));

  // Uses clicked and not toggled, because setChecked in Load and in this handler does not emit
  // clicked and so cannot start the file choice again.
  connect(CheckAtt, &QCheckBox::clicked, this, [this](bool ticked) {
    if (ticked && choose_attachment) {
      if (const std::optional<std::string> chosen = choose_attachment()) {
        SetFileSpec(*chosen);
        return;
      }
    }
    // Reached when the box is unticked, when no chooser is set and when the choice is cancelled:
    // in each case tick and text return to "no attachment" together.
    CheckAtt->setChecked(false);
    SetFileSpec(no_attachment_);
  });
  connect(Ok, &QPushButton::clicked, this, [this] {
    // A `send` that returns false keeps the dialog open with the user's choices intact; with no
    // callback OK simply accepts.
    if (!send || send(Choice())) accept();
  });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SendToBox::Load(const std::vector<std::string>& names, std::optional<std::size_t> picked,
                     std::string_view no_attachment) {
  CheckAck->setChecked(false);
  CheckNoti->setChecked(false);
  CheckAtt->setChecked(false);
  List1->clear();
  for (const std::string& name : names) List1->addItem(FromCp1252(name));
  // An index beyond the list is ignored: with three names only 0 to 2 count. Otherwise no row
  // starts out picked.
  if (picked && *picked < names.size()) {
    List1->setCurrentRow(static_cast<int>(*picked), QItemSelectionModel::Select);
  }
  // Copied, because the click handler needs the text later, when the caller's view may no longer
  // be valid.
  no_attachment_ = std::string(no_attachment);
  SetFileSpec(no_attachment_);
}

SendChoice SendToBox::Choice() const {
  SendChoice choice;
  // Rows are collected in ascending order, counted from 0: the first and third picked give 0 and
  // 2.
  for (int row = 0; row < List1->count(); ++row) {
    if (List1->item(row)->isSelected()) choice.picked_rows.push_back(static_cast<std::size_t>(row));
  }
  choice.acknowledgment = CheckAck->isChecked();
  choice.notify = CheckNoti->isChecked();
  choice.attach = CheckAtt->isChecked();
  return choice;
}

std::optional<SendChoice> SendToBox::Run(platform::Desktop& desktop) {
  // Cancel, Escape and the window's own close all cancel.
  desktop.RunModal(*this);
  if (result() != QDialog::Accepted) return std::nullopt;
  return Choice();
}

// The field is for display: Choice() reports only whether the box is ticked, not this text.
void SendToBox::SetFileSpec(std::string_view text) { FileSpec->setText(FromCp1252(text)); }

}  // namespace ui
