#pragma once
// Lines of text on a QPrinter (a real printer or a PDF file) in a fixed
// pitch font sized so that 80 columns fit the page width and at least 66
// lines its height (a printed message ends its pages at 64 lines or more).

#include <QFont>
#include <QPainter>

#include <memory>
#include <string>

#include "platform/desktop.h"

class QPrinter;

namespace platform::qt {

inline constexpr int kPrintColumns = 80;
inline constexpr int kPrintRows = 66;

class QtLinePrinter final : public LinePrinter {
 public:
  // Null when the printer cannot be started.
  static std::unique_ptr<QtLinePrinter> Start(QPrinter& printer);

  bool PrintLine(const std::string& line) override;
  bool NewPage() override;
  bool EndDoc() override;
  int LinesPerPage() const override { return lines_per_page_; }
  int CharactersPerLine() const override { return kPrintColumns; }
  std::string OutputFile() const override;

 private:
  explicit QtLinePrinter(QPrinter& printer) : printer_(printer) {}

  QPrinter& printer_;
  QPainter painter_;
  double line_height_ = 0;
  double ascent_ = 0;
  int lines_per_page_ = 0;
  int line_ = 0;
  bool ended_ = false;
};

}  // namespace platform::qt
