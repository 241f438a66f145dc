/*
 * Writes lines down a printer's page in a font scaled to it. Start begins the painter and measures
 * the font; PrintLine then counts lines and turns the page itself, and after EndDoc each further
 * line, page or end is refused with false.
 */
#include "platform/qt/print/line_printer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPrinter>

#include <algorithm>
#include <cmath>

#include "platform/qt/qt_text.h"

namespace platform::qt {

std::unique_ptr<QtLinePrinter> QtLinePrinter::Start(QPrinter& printer) {
  std::unique_ptr<QtLinePrinter> out(new QtLinePrinter(printer));
  if (!out->painter_.begin(&printer)) {
    return nullptr;
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSizeF(12);
  const double width = printer.pageRect(QPrinter::DevicePixel).width();
  const double height = printer.pageRect(QPrinter::DevicePixel).height();
  const QFontMetricsF at12(font, &printer);
  // Measured at 12 points in printer pixels, the tighter direction sets the scale. With an M 100
  // wide on a width of 6000 that is 6000 / 8000 = 0.75, and the font becomes 12 * 0.75 * 0.98 =
  // 8.82 points.
  const double scale = std::min(width / (at12.horizontalAdvance(QLatin1Char('M')) * kPrintColumns),
                                height / (at12.lineSpacing() * kPrintRows));
  font.setPointSizeF(12 * scale * 0.98);
  out->painter_.setFont(font);
  const QFontMetricsF metrics(font, &printer);
  out->line_height_ = metrics.lineSpacing();
  out->ascent_ = metrics.ascent();
  out->lines_per_page_ = std::max(1, static_cast<int>(std::floor(height / out->line_height_)));
  return out;
}

bool QtLinePrinter::PrintLine(const std::string& line) {
  if (ended_) {
    return false;
  }
  // The page turns only when a further line comes, so a document that just fills a page gets no
  // blank one after it.
  if (line_ >= lines_per_page_ && !NewPage()) {
    return false;
  }
  const QString text = FromCp1252(line);
  // drawText takes the baseline, hence the ascent.
  painter_.drawText(QPointF(0, ascent_ + line_ * line_height_), text);
  ++line_;
  return true;
}

bool QtLinePrinter::NewPage() {
  if (ended_ || !printer_.newPage()) {
    return false;
  }
  line_ = 0;
  return true;
}

std::string QtLinePrinter::OutputFile() const { return ToCp1252(printer_.outputFileName()); }

bool QtLinePrinter::EndDoc() {
  if (ended_) {
    return false;
  }
  ended_ = true;
  return painter_.end();
}

}  // namespace platform::qt
