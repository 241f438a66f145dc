#include "ui/twips.h"

#include <QWidget>
#include <QWindow>

namespace ui {

QRect ToPixels(const TwipsRect& rect) {
  const int left = TwipsToPixels(rect.left);
  const int top = TwipsToPixels(rect.top);
  const int right = TwipsToPixels(rect.left + rect.width);
  const int bottom = TwipsToPixels(rect.top + rect.height);
  return {left, top, right - left, bottom - top};
}

void PlaceControl(QWidget& control, const TwipsRect& rect) { control.setGeometry(ToPixels(rect)); }

QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

void SetOuterSize(QWidget& window, int width_twips, int height_twips, bool fixed) {
  const QMargins frame = FrameMargins(window);
  const QSize inner(TwipsToPixels(width_twips) - frame.left() - frame.right(),
                    TwipsToPixels(height_twips) - frame.top() - frame.bottom());
  if (fixed) {
    window.setFixedSize(inner);
  } else {
    window.resize(inner);
  }
}

// QWidget::move places a top-level window's frame, not its client area.
void MoveOuter(QWidget& window, int left_twips, int top_twips) {
  window.move(TwipsToPixels(left_twips), TwipsToPixels(top_twips));
}

int OuterWidthTwips(const QWidget& window) { return PixelsToTwips(window.frameGeometry().width()); }
int OuterHeightTwips(const QWidget& window) { return PixelsToTwips(window.frameGeometry().height()); }
int OuterLeftTwips(const QWidget& window) { return PixelsToTwips(window.frameGeometry().left()); }
int OuterTopTwips(const QWidget& window) { return PixelsToTwips(window.frameGeometry().top()); }

}  // namespace ui
