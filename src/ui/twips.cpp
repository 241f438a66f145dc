/*
 * Turns designed twips into pixel geometry for controls and top-level windows. OuterSizeKeeper
 * remembers the last size asked for and, as an event filter on its window, sends it through
 * SetOuterSize again when the frame differs from the one last allowed for.
 */
#include "ui/twips.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

QRect ToPixels(const TwipsRect& rect) {
  const int left = TwipsToPixels(rect.left);
  const int top = TwipsToPixels(rect.top);
  // With left 100 and width 100 the edges fall on pixels 7 and 13, a width of 6; rounding the
  // width itself would give 7 and overlap a neighbour that starts at 200.
  const int right = TwipsToPixels(rect.left + rect.width);
  const int bottom = TwipsToPixels(rect.top + rect.height);
  return {left, top, right - left, bottom - top};
}

void PlaceControl(QWidget& control, const TwipsRect& rect) { control.setGeometry(ToPixels(rect)); }

QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

void SetOuterSize(QWidget& window, int width_twips, int height_twips, bool fixed, QSize min_client) {
  const QMargins frame = FrameMargins(window);
  // Qt sizes a window without its frame, so the frame is taken off: 9100 twips is 607 pixels, and
  // borders of 4 on both sides leave 599.
  const QSize inner = QSize(TwipsToPixels(width_twips) - frame.left() - frame.right(),
                            TwipsToPixels(height_twips) - frame.top() - frame.bottom())
                          .expandedTo(min_client);
  if (fixed) {
    window.setFixedSize(inner);
  } else {
    window.resize(inner);
  }
}

// The window is the keeper's parent and deletes it along with itself.
OuterSizeKeeper::OuterSizeKeeper(QWidget& window) : QObject(&window), window_(window) {
  window.installEventFilter(this);
}

void OuterSizeKeeper::Apply(int width_twips, int height_twips, bool fixed, QSize min_client) {
  width_ = width_twips;
  height_ = height_twips;
  fixed_ = fixed;
  min_client_ = min_client;
  // Noted before the resize, because that can send a Resize event straight back to eventFilter,
  // which must then find the frame unchanged and stop.
  applied_frame_ = FrameMargins(window_);
  SetOuterSize(window_, width_, height_, fixed_, min_client_);
}

bool OuterSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
  // Framing the window moves its client area and resizes nothing, or the
  // other way round; either event says the frame may be known now.
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
      // A width of 0 means that Apply has not yet been given a size.
      if (watched == &window_ && width_ > 0 && FrameMargins(window_) != applied_frame_) {
        Apply(width_, height_, fixed_, min_client_);
      }
      break;
    default:
      break;
  }
  // The event is only observed; the window still handles it.
  return false;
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
