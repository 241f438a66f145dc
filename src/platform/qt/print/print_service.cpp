// The print module: Qt's printer and print setup dialog behind the program's
// own PrintService. Without an installed printer documents go into PDF files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/qt/print/line_printer.h"
#include "platform/qt/print/print_service.h"
#include "platform/qt/qt_text.h"

namespace platform::qt {
namespace {

// The name of a document as a file name, without extension: no directory
// parts, nothing hidden.
QString PdfBaseName(const std::string& document_name) {
  QString name = FromCp1252(document_name);
  for (QChar& ch : name) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control) {
      ch = QLatin1Char('_');
    }
  }
  while (name.startsWith(QLatin1Char('.'))) {
    name.remove(0, 1);
  }
  return name.isEmpty() ? QStringLiteral("Kestrel") : name;
}

// A file that does not exist yet, so that no earlier document is written over:
// "Name.pdf", else "Name (2).pdf", "Name (3).pdf", ...
QString FreePdfPath(const QDir& directory, const QString& base) {
  QString path = directory.filePath(base + QStringLiteral(".pdf"));
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = directory.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
  }
  return path;
}

// One printer for the whole run, made when first needed, so that the
// choices of the print setup hold for every later document.
class QtPrintService final : public PrintService {
 public:
  bool PrintSetupDialog(QWidget* owner, const std::string& document_name, const std::string& pdf_directory) override {
    // The dialog shows the file the document will go to, never one that exists.
    ProposeFile(document_name, pdf_directory);
    QPrintDialog dialog(&Printer(), owner);
    return dialog.exec() == QDialog::Accepted;
  }

  std::unique_ptr<LinePrinter> OpenPrinter(const std::string& document_name,
                                           const std::string& pdf_directory) override {
    ProposeFile(document_name, pdf_directory);
    return QtLinePrinter::Start(Printer());
  }

 private:
  // A file the user chose in the print setup is kept; one of ours is chosen
  // afresh for every document.
  void ProposeFile(const std::string& document_name, const std::string& pdf_directory) {
    QPrinter& printer = Printer();
    printer.setDocName(FromCp1252(document_name));
    if (printer.outputFormat() == QPrinter::PdfFormat &&
        (printer.outputFileName().isEmpty() || printer.outputFileName() == our_pdf_file_)) {
      const QString directory = QFile::decodeName(pdf_directory.c_str());
      QDir().mkpath(directory);
      our_pdf_file_ = FreePdfPath(QDir(directory), PdfBaseName(document_name));
      printer.setOutputFileName(our_pdf_file_);
    }
  }

  QPrinter& Printer() {
    if (!printer_) {
      printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
      if (QPrinterInfo::availablePrinters().isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
      }
    }
    return *printer_;
  }

  std::unique_ptr<QPrinter> printer_;
  QString our_pdf_file_;  // the PDF file OpenPrinter last chose
};

}  // namespace
}  // namespace platform::qt

extern "C" __attribute__((visibility("default"))) platform::qt::PrintService* kestrel_create_print_service_2() {
  return new platform::qt::QtPrintService;
}
static_assert(std::is_same_v<decltype(&kestrel_create_print_service_2), platform::qt::CreatePrintServiceFunction>);
