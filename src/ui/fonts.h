#pragma once
// The old desktop's fonts mapped to the closest installed ones. Sizes are in
// pixels so that a layout designed in twips looks the same at any dpi
// setting of the session.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ui::fonts {

// The first of `preferred` that is installed (compared without regard to
// case), else the family the font matcher gives for `fallback`.
QString ClosestFamily(const QStringList& preferred, QFont::StyleHint fallback);

// "MS Sans Serif": a bitmap font with sizes 8, 10, 12, 14, 18 and 24 points
// only; a size between them is drawn at the nearest one.
QFont MsSansSerif(double points, bool bold);
// The forms' designed default, "MS Sans Serif" 7.8 point bold.
QFont FormFont();
QFont Arial(double points, bool bold);
QFont TimesNewRoman(double points, bool bold);
// "FixedSys": one fixed-pitch bitmap font with cells 8 pixels wide, whatever
// size is asked for; a 70-character body line fits the mail view.
QFont FixedSys();
inline constexpr int kFixedSysCellWidth = 8;

// Points at 96 dpi to pixels, to the nearest pixel.
int PointsToPixels(double points);

// The splash window's choice: the font named "Arial" when there is one,
// otherwise the last whose upper-cased name contains "ARIAL", otherwise
// the closest match to Arial that is installed.
QString SplashFamily(const QStringList& families);

}  // namespace ui::fonts
