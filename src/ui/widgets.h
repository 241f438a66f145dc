#pragma once
// Controls of the old desktop that Qt has no exact match for.

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyledItemDelegate>

namespace ui {

// A check box drawn with its box on the right of its text, the text still
// left-aligned and read left to right.
class RightCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A multi-line text box that takes at most `MaxLength` characters, counting
// each line break as two (CR LF), as the text is stored. Text inserted
// (typed, pasted, dropped, or set with setPlainText) past the limit is cut.
class LimitedTextEdit : public QPlainTextEdit {
 public:
  explicit LimitedTextEdit(QWidget* parent = nullptr);
  void SetMaxLength(int length) { max_length_ = length; }
  int MaxLength() const { return max_length_; }
  // The stored length of the current text.
  int StoredLength() const;
  // A message from the program, shown whole even when it is longer: the
  // limit holds what the user enters, as the old edit control's did.
  void SetText(const QString& text);

 private:
  void CutToLimit(int position, int added);
  int max_length_ = 0;      // 0: no limit
  bool unchecked_ = false;  // while the program sets the text or a cut runs
};

// List lines whose TAB characters move to the next tab stop, every
// `distance` pixels, as the old list box drew them.
class TabStopDelegate : public QStyledItemDelegate {
 public:
  TabStopDelegate(int distance, QObject* parent) : QStyledItemDelegate(parent), distance_(distance) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int distance_;
};

// A control that shows what the user cannot change: disabled, but its text
// drawn in the window-text colour rather than the disabled grey.
void ShowReadableWhenDisabled(QWidget& control);

// Password boxes show one '*' per typed character.
class AsteriskPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* data = nullptr) const override;
};

}  // namespace ui
