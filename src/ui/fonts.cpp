#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <array>
#include <cmath>

namespace ui::fonts {
namespace {

// Liberation Sans and Arimo share Arial's metrics, which are close to the
// old sans serif bitmap font's; DejaVu is wider and comes last.
const QStringList kSansFamilies = {"Liberation Sans", "Arimo", "Nimbus Sans", "Nimbus Sans L", "DejaVu Sans"};
const QStringList kSerifFamilies = {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif"};
const QStringList kFixedFamilies = {"DejaVu Sans Mono", "Liberation Mono", "Cousine", "Nimbus Mono PS"};

// The font matcher takes the first installed family of the list, else the
// style hint's: no query of the whole font database at start.
QFont Sized(const QStringList& families, QFont::StyleHint fallback, int pixels, bool bold) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(fallback);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(false);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

QString ClosestFamily(const QStringList& preferred, QFont::StyleHint fallback) {
  const QStringList installed = QFontDatabase::families();
  for (const QString& wanted : preferred) {
    for (const QString& family : installed) {
      if (family.compare(wanted, Qt::CaseInsensitive) == 0) {
        return family;
      }
    }
  }
  QFont probe;
  probe.setStyleHint(fallback);
  return QFontInfo(probe).family();
}

int PointsToPixels(double points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

QFont MsSansSerif(double points, bool bold) {
  static constexpr std::array<double, 6> kBitmapSizes = {8, 10, 12, 14, 18, 24};
  double nearest = kBitmapSizes.front();
  for (double size : kBitmapSizes) {
    if (std::abs(size - points) < std::abs(nearest - points)) {
      nearest = size;
    }
  }
  return Sized(kSansFamilies, QFont::SansSerif, PointsToPixels(nearest), bold);
}

QFont FormFont() { return MsSansSerif(7.8, true); }

QFont Arial(double points, bool bold) { return Sized(kSansFamilies, QFont::SansSerif, PointsToPixels(points), bold); }

QFont TimesNewRoman(double points, bool bold) {
  return Sized(kSerifFamilies, QFont::Serif, PointsToPixels(points), bold);
}

QFont FixedSys() {
  // Resolved to one family first: the cell width is measured on it.
  const QStringList family = {ClosestFamily(kFixedFamilies, QFont::Monospace)};
  // The largest size whose cells are no wider than the old font's.
  for (int pixels = 15; pixels > 8; --pixels) {
    QFont font = Sized(family, QFont::Monospace, pixels, false);
    font.setFixedPitch(true);
    if (QFontMetricsF(font).horizontalAdvance(QLatin1Char('M')) <= kFixedSysCellWidth + 0.01) {
      return font;
    }
  }
  QFont font = Sized(family, QFont::Monospace, 8, false);
  font.setFixedPitch(true);
  return font;
}

QString SplashFamily(const QStringList& families) {
  QString containing;
  for (const QString& family : families) {
    if (family == QLatin1String("Arial")) {
      return family;
    }
    if (family.toUpper().contains(QLatin1String("ARIAL"))) {
      containing = family;
    }
  }
  if (!containing.isEmpty()) {
    return containing;
  }
  return ClosestFamily(kSansFamilies, QFont::SansSerif);
}

}  // namespace ui::fonts
