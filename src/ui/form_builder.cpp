/*
 * Creates the controls of a form from designed names, twips rectangles and tab numbers. A maker
 * constructs its widget under the current parent, sets what that kind needs and passes it to Add,
 * which names, places and tags it and notes its tab number. ApplyTabOrder turns those notes into
 * Qt's focus chain, so it has to be called after the last control is made. The widgets belong to
 * their Qt parents.
 */
#include "ui/form_builder.h"

#include <QPainter>
#include <QPen>
#include <QStyledItemDelegate>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

#include "ui/help_context.h"
#include "ui/widgets.h"

namespace ui {

QString ArrayName(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

template <class Control>
Control* FormBuilder::Add(Control* control, const QString& name, TwipsRect rect, int tab, int help) {
  control->setObjectName(name);
  PlaceControl(*control, rect);
  if (help != 0) {
    SetHelpContext(*control, help);
  }
  // Set even for kNoTab: DesignedDialog::ControlsNeed measures only children that carry this
  // property, so a picture or line without it would not count towards the window's size.
  control->setProperty(kTabIndexProperty, tab);
  if (tab != kNoTab) {
    tabbed_.emplace_back(tab, control);
  }
  return control;
}

QLabel* FormBuilder::Label(const QString& name, TwipsRect rect, const QString& text, int tab, Qt::Alignment align) {
  auto* label = new QLabel(text, &Parent());
  label->setAlignment(align | Qt::AlignTop);
  // Left to itself QLabel guesses rich text from the content; plain text shows any markup as
  // typed.
  label->setTextFormat(Qt::PlainText);
  return Add(label, name, rect, tab, 0);
}

QPushButton* FormBuilder::Button(const QString& name, TwipsRect rect, const QString& text, int tab, int help) {
  auto* button = new QPushButton(text, &Parent());
  // Enter then presses the focused button, even when another is the dialog's default.
  button->setAutoDefault(true);
  return Add(button, name, rect, tab, help);
}

QLineEdit* FormBuilder::TextBox(const QString& name, TwipsRect rect, int tab, int max_length, int help) {
  auto* box = new QLineEdit(&Parent());
  // A limit of 0 would let nothing be typed, so zero and below keep QLineEdit's own limit.
  if (max_length > 0) {
    box->setMaxLength(max_length);
  }
  return Add(box, name, rect, tab, help);
}

QLineEdit* FormBuilder::DisplayField(const QString& name, TwipsRect rect, int tab, int help) {
  QLineEdit* field = TextBox(name, rect, tab, 0, help);
  field->setEnabled(false);
  ShowReadableWhenDisabled(*field);
  return field;
}

LimitedTextEdit* FormBuilder::MultiLineBox(const QString& name, TwipsRect rect, int tab, int max_length, int help) {
  auto* box = new LimitedTextEdit(&Parent());
  box->SetMaxLength(max_length);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control instead of typing a tab into the text.
  box->setTabChangesFocus(true);
  return Add(box, name, rect, tab, help);
}

namespace {

// The entry with the keyboard focus framed in the text colour: the style's
// own mark is a faint tint that a multi-selection list, where the focus
// moves without selecting, needs to be seen by.
class FocusFrameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!option.state.testFlag(QStyle::State_HasFocus)) {
      return;
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    painter->save();
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A one pixel pen covers one pixel more than the rectangle's width and height: an item of 100
    // by 16 is drawn as 99 by 15, which fills exactly 100 by 16 pixels.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

}  // namespace

QListWidget* FormBuilder::ListBox(const QString& name, TwipsRect rect, int tab, int help) {
  auto* list = new QListWidget(&Parent());
  // The view does not own its delegate; as a child of the list it is deleted with it, even after a
  // caller has set another.
  list->setItemDelegate(new FocusFrameDelegate(list));
  list->setUniformItemSizes(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return Add(list, name, rect, tab, help);
}

QComboBox* FormBuilder::DropDownList(const QString& name, TwipsRect rect, int tab, int help) {
  auto* combo = new QComboBox(&Parent());
  combo->setEditable(false);
  return Add(combo, name, rect, tab, help);
}

QComboBox* FormBuilder::DropDownCombo(const QString& name, TwipsRect rect, const QString& text, int tab) {
  auto* combo = new QComboBox(&Parent());
  combo->setEditable(true);
  combo->addItem(text);
  combo->setCurrentIndex(0);
  return Add(combo, name, rect, tab, 0);
}

QCheckBox* FormBuilder::CheckBoxRight(const QString& name, TwipsRect rect, const QString& text, int tab, int help) {
  auto* box = new RightCheckBox(text, &Parent());
  return Add(static_cast<QCheckBox*>(box), name, rect, tab, help);
}

QGroupBox* FormBuilder::Frame(const QString& name, TwipsRect rect, int tab) {
  auto* frame = new QGroupBox(&Parent());
  frame->setFlat(false);
  return Add(frame, name, rect, tab, 0);
}

QLabel* FormBuilder::Picture(const QString& name, TwipsRect rect, const QPixmap& picture) {
  auto* holder = new QLabel(&Parent());
  holder->setPixmap(picture);
  holder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return Add(holder, name, rect, kNoTab, 0);
}

QFrame* FormBuilder::HorizontalLine(const QString& name, int x1, int x2, int y) {
  auto* line = new QFrame(&Parent());
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  // x2 must lie right of x1: from 120 to 4200 the line is 4080 twips wide.
  return Add(line, name, {x1, y, x2 - x1, PixelsToTwips(1)}, kNoTab, 0);
}

void FormBuilder::ApplyTabOrder() {
  // Stable, so controls with equal numbers keep the order they were created in.
  std::stable_sort(tabbed_.begin(), tabbed_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QWidget* first = nullptr;
  QWidget* previous = nullptr;
  for (const auto& [tab, control] : tabbed_) {
    // Labels are passed over without touching previous, so the controls on either side are linked
    // directly: in ConnForm, OKButton (3) leads straight to connList (8).
    if (control->focusPolicy() == Qt::NoFocus) {
      continue;
    }
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, control);
    } else {
      first = control;
    }
    previous = control;
  }
  // The window opens on its lowest tab stop, wherever the chain now starts.
  if (first != nullptr) {
    first->setFocus();
  }
}

}  // namespace ui
