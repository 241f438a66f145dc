/*
 * Prepares the start-up window once and paints its title by hand. The constructor joins the title
 * text, measures it in the title font and fixes the window's size from that; paintEvent later
 * draws the same string in the same font, so the measured width fits what is drawn.
 */
#include "ui/splash.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

#include "ui/dialog.h"
#include "ui/fonts.h"
#include "ui/twips.h"

namespace ui {
namespace {

const QColor kDarkGrey(128, 128, 128);
constexpr int kTitlePoints = 30;
constexpr int kExtraWidth = 350;  // twips
constexpr int kHeight = 1100;     // twips

struct Draw {
  QColor colour;
  int at;  // twips, both left and top
};
// Highlight, shadow, then the face between them.
constexpr int kDraws = 3;
// The order matters, as a later draw covers an earlier one. At 15 twips to the pixel the offsets
// are 11, 14 and 12 pixels, so the face, drawn last, leaves a thin edge of white and of grey.
const Draw kTitleDraws[kDraws] = {{Qt::white, 165}, {kDarkGrey, 210}, {kLightGrey, 180}};

}  // namespace

Splash::Splash(const QString& base_caption, const QString& version_label, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      title_(base_caption + QStringLiteral("  ") + version_label) {
  setObjectName(QStringLiteral("Splash"));
  setFont(fonts::FormFont());
  UseWindowColour(*this, kLightGrey);

  title_font_ = QFont(fonts::SplashFamily(QFontDatabase::families()));
  title_font_.setPixelSize(fonts::PointsToPixels(kTitlePoints));
  title_font_.setBold(true);

  Label1 = new QLabel(QLatin1String(kSplashLine), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PlaceControl(*Label1, {180, 840, 3075, 195});

  // The title font must be complete by now. A title 200 pixels wide gives 3000 + 350 = 3350 twips,
  // or 223 pixels.
  const int text_width = PixelsToTwips(QFontMetrics(title_font_).horizontalAdvance(title_));
  SetOuterSize(*this, text_width + kExtraWidth, kHeight, true);
}

void Splash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(title_font_);
  const int ascent = QFontMetrics(title_font_).ascent();
  for (const Draw& draw : kTitleDraws) {
    painter.setPen(draw.colour);
    const int at = TwipsToPixels(draw.at);
    // drawText takes the baseline, so the ascent is added to put the top of the letters at the
    // offset.
    painter.drawText(at, at + ascent, title_);
  }
}

}  // namespace ui
