/*
 * Adapts Qt controls by overriding how they paint, by watching the document of a text box, or by
 * changing a palette or style hint. The painting code asks the current style for its rectangles
 * and moves or splits what the style would draw. LimitedTextEdit lets an insertion happen and then
 * trims it, with a flag that keeps its own edits from being checked.
 */
#include "ui/widgets.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace ui {

void RightCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);

  QStyleOptionButton indicator = option;
  indicator.rect = box;
  // Mirrors the box, keeping its margin: in a widget 100 pixels wide, a box at 0 to 12 moves to 87
  // to 99.
  indicator.rect.moveRight(rect().right() - box.left());
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

  QStyleOptionButton text = option;
  // The text takes the room from the box's old left edge up to its new one.
  text.rect = QRect(box.left(), label.top(), indicator.rect.left() - box.left(), label.height());
  painter.drawControl(QStyle::CE_CheckBoxLabel, text);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &text, this);
    focus.rect.moveLeft(text.rect.left());
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

LimitedTextEdit::LimitedTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { CutToLimit(position, added); });
}

int LimitedTextEdit::StoredLength() const {
  // characterCount() holds one paragraph separator per block, the last one
  // not part of the text.
  return document()->characterCount() - 1 + (document()->blockCount() - 1);
}

void LimitedTextEdit::SetText(const QString& text) {
  // setPlainText reports its change before it returns, so the flag must be up to keep CutToLimit
  // away.
  unchecked_ = true;
  setPlainText(text);
  unchecked_ = false;
}

void LimitedTextEdit::CutToLimit(int position, int added) {
  // Deletions add nothing and cannot pass the limit; the cut below also reports a change and is
  // stopped here by the flag.
  if (unchecked_ || max_length_ <= 0 || added <= 0) {
    return;
  }
  int excess = StoredLength() - max_length_;
  if (excess <= 0) {
    return;
  }
  // Take back the end of what was just inserted, a line break counting two.
  // The document's closing paragraph separator is no part of the text.
  unchecked_ = true;
  const int end = std::min(position + added, document()->characterCount() - 1);
  int start = end;
  // Removal stops at the start of the insertion, so earlier text stays even if it is over the
  // limit. With a limit of 5, a break typed after "abcd" makes 6; taking it back frees two and
  // leaves 4.
  while (excess > 0 && start > position) {
    const QChar removed = document()->characterAt(start - 1);
    excess -= removed == QChar::ParagraphSeparator ? 2 : 1;
    --start;
  }
  QTextCursor cursor(document());
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  unchecked_ = false;
}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString text = item.text;
  // With the text emptied, the style draws the background and selection, and the text is drawn
  // once, below, with tab stops.
  item.text.clear();
  const QWidget* widget = item.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
  layout.setTabStopDistance(distance_);
  layout.setWrapMode(QTextOption::NoWrap);
  // The view goes on using this painter, so its font and pen are put back afterwards.
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(QRectF(area), text, layout);
  painter->restore();
}

void ShowReadableWhenDisabled(QWidget& control) {
  QPalette palette = control.palette();
  // Read from the active group, since a disabled control's current colour would be the grey one.
  // Both text roles are set because controls differ in which one they draw with.
  const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
  palette.setColor(QPalette::Disabled, QPalette::Text, text);
  palette.setColor(QPalette::Disabled, QPalette::WindowText, text);
  control.setPalette(palette);
}

int AsteriskPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                     QStyleHintReturn* data) const {
  if (hint == SH_LineEdit_PasswordCharacter) {
    return '*';
  }
  if (hint == SH_LineEdit_PasswordMaskDelay) {
    // No delay, so a typed character is masked at once instead of showing for a moment.
    return 0;
  }
  return QProxyStyle::styleHint(hint, option, widget, data);
}

}  // namespace ui
