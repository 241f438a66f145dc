#pragma once
// Sizes and positions are designed in twips: 1440 to the inch, 15 to a
// device-independent pixel at 96 dpi. A designed window size is the window's
// outer size, frame included, as the old desktop measured it.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

#include "platform/desktop.h"

class QWidget;

namespace ui {

using platform::kTwipsPerPixel;

// Nearest whole pixel, halves away from zero: 9100 twips is 606.7 pixels,
// so sizes are compared after conversion, never in twips.
constexpr int TwipsToPixels(int twips) {
  return twips >= 0 ? (2 * twips + kTwipsPerPixel) / (2 * kTwipsPerPixel)
                    : -((-2 * twips + kTwipsPerPixel) / (2 * kTwipsPerPixel));
}
constexpr int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The edges are rounded, not the width: controls that touch in twips still
// touch in pixels.
QRect ToPixels(const TwipsRect& rect);

// A control at its designed place in its parent's client area.
void PlaceControl(QWidget& control, const TwipsRect& rect);

// The frame the window system puts around a top-level window; empty while
// the window is not mapped or has no frame (offscreen, no window manager).
QMargins FrameMargins(const QWidget& window);

// Top-level windows: the outer size is the designed size. `fixed` keeps the
// user from resizing it (a fixed border). The client area is never made
// smaller than `min_client` (pixels).
void SetOuterSize(QWidget& window, int width_twips, int height_twips, bool fixed, QSize min_client = {});

// Keeps a top-level window at its designed outer size: the frame is known
// only once the window manager has framed the window, after it is shown, so
// the size is applied again whenever the frame turns out other than it was.
class OuterSizeKeeper : public QObject {
 public:
  explicit OuterSizeKeeper(QWidget& window);
  void Apply(int width_twips, int height_twips, bool fixed, QSize min_client = {});

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  int width_ = 0;
  int height_ = 0;
  bool fixed_ = true;
  QSize min_client_;
  QMargins applied_frame_;
};
void MoveOuter(QWidget& window, int left_twips, int top_twips);
int OuterWidthTwips(const QWidget& window);
int OuterHeightTwips(const QWidget& window);
int OuterLeftTwips(const QWidget& window);
int OuterTopTwips(const QWidget& window);

}  // namespace ui
