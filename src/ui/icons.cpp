/*
 * Paints the pictures with QPainter, so no image files are read. Most functions start from a
 * transparent pixmap, scale the painter to a fixed grid and draw back to front, later shapes
 * covering earlier ones. The application picture is painted on a QImage and turned into a pixmap
 * in a separate step, because QPixmap belongs to the GUI thread while a QImage can be painted
 * elsewhere.
 */
#include "ui/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ui::icons {
namespace {

// Colours, unlike pixmaps, may be built before the application object exists, so they can be
// constants at file scope.
const QColor kRust(176, 84, 40);
const QColor kSand(238, 214, 170);
const QColor kInk(48, 40, 36);
const QColor kPaper(250, 248, 240);
const QColor kSteel(96, 112, 128);

QPixmap Blank(int width, int height) {
  // A new pixmap's contents are undefined until filled; without the fill, the places no shape
  // covers would show garbage.
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void Envelope(QPainter& p, const QRectF& r) {
  // The pen grows with the envelope: a width of 48 gives an outline 2 units thick.
  p.setPen(QPen(kInk, r.width() / 24.0));
  p.setBrush(kPaper);
  p.drawRect(r);
  QPainterPath flap;
  flap.moveTo(r.topLeft());
  flap.lineTo(r.center().x(), r.top() + r.height() * 0.58);
  flap.lineTo(r.topRight());
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
}

// A mailbox on a post, seen from the side; `full` puts a letter in the slot
// and raises the flag.
QPixmap Mailbox(bool full) {
  QPixmap pixmap = Blank(32, 32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(QColor(120, 84, 52));
  p.drawRect(QRectF(14, 18, 4, 13));  // post
  QPainterPath box;
  box.moveTo(4, 19);
  box.lineTo(4, 11);
  // Qt counts angles anticlockwise from three o'clock, so 180 with a sweep of -180 starts at (4,
  // 11), where the line before it ended, and runs over the top to (18, 11).
  box.arcTo(QRectF(4, 4, 14, 14), 180, -180);
  box.lineTo(28, 4);
  box.arcTo(QRectF(21, 4, 8, 8), 90, -90);
  box.lineTo(29, 19);
  box.closeSubpath();
  p.setBrush(full ? kRust : kSteel);
  p.drawPath(box);
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QRectF(5.5, 8.5, 10, 10));  // the open end
  if (full) {
    p.setBrush(kPaper);
    // The shift and tilt are for the letter alone; without the restore the flag below would be
    // turned too.
    p.save();
    p.translate(8, 12);
    p.rotate(-20);
    p.drawRect(QRectF(-2, -6, 9, 6));
    p.restore();
    p.setBrush(QColor(220, 40, 30));
    p.drawRect(QRectF(24, 0.5, 2, 10));
    p.drawRect(QRectF(24, 0.5, 6, 4));
  } else {
    p.setBrush(QColor(220, 40, 30));
    p.drawRect(QRectF(22, 13, 8, 2));
  }
  return pixmap;
}

}  // namespace

QImage AppImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes are placed in 64 by 64 units. At size 16 the scale is 0.25, so the envelope's 48 units
  // cover 12 pixels.
  p.scale(size / 64.0, size / 64.0);
  Envelope(p, QRectF(4, 22, 48, 34));
  // A kestrel's wing sweeping over the letter.
  QPainterPath wing;
  wing.moveTo(20, 30);
  wing.cubicTo(30, 6, 48, 2, 62, 4);
  wing.cubicTo(54, 10, 50, 16, 46, 24);
  wing.cubicTo(40, 22, 34, 26, 30, 34);
  wing.closeSubpath();
  QLinearGradient shade(20, 30, 62, 4);
  shade.setColorAt(0, kRust);
  shade.setColorAt(1, kSand);
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(shade);
  p.drawPath(wing);
  p.setPen(QPen(kInk, 1.2));
  for (int i = 0; i < 3; ++i) {
    // Each stroke lies 6 right of and 3 above the one before: the first starts at (36, 20), the
    // last at (48, 14).
    p.drawLine(QPointF(36 + 6 * i, 20 - 3 * i), QPointF(42 + 6 * i, 16 - 3 * i));
  }
  // Painting ends before the image is handed back, so no painter is still active on it.
  p.end();
  return image;
}

QPixmap AppPicture(int size) { return QPixmap::fromImage(AppImage(size)); }

std::vector<QImage> AppIconImages() {
  std::vector<QImage> images;
  for (int size : kAppIconSizes) {
    images.push_back(AppImage(size));
  }
  return images;
}

// An empty vector gives a null icon.
QIcon IconOf(const std::vector<QImage>& images) {
  QIcon icon;
  for (const QImage& image : images) {
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QIcon AppIcon() { return IconOf(AppIconImages()); }

QIcon MoreMenusIcon(const QColor& colour) {
  QIcon icon;
  for (int size : {8, 16}) {
    QPixmap pixmap = Blank(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Both sizes share one 16-unit grid; at 8 pixels the chevron tips at 7 and 12 land on 3.5 and
    // 6.
    p.scale(size / 16.0, size / 16.0);
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const double left : {3.0, 8.0}) {
      const QPointF chevron[] = {{left, 4}, {left + 4, 8}, {left, 12}};
      p.drawPolyline(chevron, 3);
    }
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap NoMailPicture() { return Mailbox(false); }
QPixmap MailPicture() { return Mailbox(true); }

// Drawn on a grid of 32 by 32 and scaled, so that the whole picture fits
// any size.
QPixmap LockPicture(int size) {
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  p.setPen(QPen(kInk, 3));
  p.setBrush(Qt::NoBrush);
  // drawArc takes sixteenths of a degree, so this is the upper half of the ellipse. It ends at (9,
  // 12) and (23, 12), where the two straight legs begin; the body, drawn later from y 14, covers
  // their lower ends.
  p.drawArc(QRectF(9, 3, 14, 18), 0, 180 * 16);
  p.drawLine(QPointF(9, 12), QPointF(9, 15));
  p.drawLine(QPointF(23, 12), QPointF(23, 15));
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(QColor(214, 170, 60));
  p.drawRoundedRect(QRectF(5, 14, 22, 16), 2, 2);
  p.setBrush(kInk);
  p.drawEllipse(QRectF(14, 18, 4, 4));
  p.drawRect(QRectF(15, 21, 2, 5));
  return pixmap;
}

QPixmap KeyPicture(int size) {
  QPixmap pixmap = Blank(size, size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  p.translate(16, 16);
  p.rotate(-40);
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(QColor(214, 170, 60));
  QPainterPath key;
  key.addEllipse(QRectF(-14, -6, 12, 12));
  key.addRect(QRectF(-3, -2, 17, 4));
  key.addRect(QRectF(8, 2, 2, 4));
  key.addRect(QRectF(12, 2, 2, 5));
  p.drawPath(key.simplified());
  // The hole is white paint rather than a gap, so it stays white on a coloured background.
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(-11, -2, 4, 4));
  return pixmap;
}

QPixmap LetterPicture(int width, int height) {
  QPixmap pixmap = Blank(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF page(1, 1, width - 2, height - 2);
  p.setPen(QPen(kInk, 1));
  p.setBrush(kPaper);
  p.drawRect(page);
  p.setPen(QPen(kSteel, 1));
  // For a height of 90 the first line is at 32.5 and the step is 10, which gives six lines, the
  // last at 82.5, before the limit of 86.
  for (double y = page.top() + height * 0.35; y < page.bottom() - 3; y += height / 9.0) {
    p.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - 4, y));
  }
  p.setPen(QPen(kInk, 1));
  p.setBrush(kRust);
  p.drawRect(QRectF(page.right() - width * 0.35, page.top() + 3, width * 0.28, height * 0.2));
  return pixmap;
}

QPixmap FeatherPicture(int width, int height) {
  QPixmap pixmap = Blank(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double cx = width / 2.0;
  QPainterPath vane;
  vane.moveTo(cx, 2);
  // The vane stops 8 pixels above the bottom edge while the shaft runs to 1 pixel above it, so 7
  // pixels of bare quill show. These margins are pixels and do not scale.
  vane.cubicTo(width - 2, height * 0.2, width - 3, height * 0.7, cx, height - 8);
  vane.cubicTo(3, height * 0.7, 2, height * 0.2, cx, 2);
  QLinearGradient shade(0, 0, 0, height);
  shade.setColorAt(0, kSand);
  shade.setColorAt(1, kRust);
  p.setPen(QPen(kInk, 1));
  p.setBrush(shade);
  p.drawPath(vane);
  p.setBrush(kInk);
  for (int band = 1; band <= 3; ++band) {
    // The bands fall at 0.3, 0.5 and 0.7 of the height.
    const double y = height * (0.2 * band + 0.1);
    p.drawRect(QRectF(cx - width * 0.3, y, width * 0.6, 2));
  }
  p.setPen(QPen(kInk, 1.5));
  p.drawLine(QPointF(cx, 2), QPointF(cx, height - 1));
  return pixmap;
}

}  // namespace ui::icons
