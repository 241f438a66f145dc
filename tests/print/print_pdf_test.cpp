// A message printed through the Qt desktop's line printer into a PDF file,
// read back with pdftotext: every page's header, the body lines whole.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/qt/qt_desktop.h"
#include "print/print_message.h"
#include "scripted_desktop.h"

namespace {

// Boxes scripted and recorded, documents on the Qt desktop's printer.
class PdfDesktop final : public testing_support::ScriptedDesktop {
 public:
  PdfDesktop() { qt.SetPrintModuleDirectories({KESTREL_PRINT_MODULE_DIR}); }

  platform::qt::QtDesktop qt;
  std::unique_ptr<platform::LinePrinter> OpenPrinter(const std::string& document_name) override {
    return qt.OpenPrinter(document_name);
  }
};

// The text of the PDF file, page by page (form feeds between pages).
QString PdfText(const QString& pdf) {
  QProcess process;
  process.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(PrintPdf, TwoPagesWithTheirHeadersAndWholeLines) {
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    GTEST_SKIP() << "a printer is installed; documents go to it, not to a file";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PdfDesktop desktop;
  desktop.qt.SetPdfDirectory(QFile::encodeName(dir.path()).toStdString());
  desktop.ExpectBox(platform::Answer::Ok);

  // 60 lines, each a full 70-character piece ending in its number, so a
  // line cut at the page edge loses its number.
  std::string body;
  for (int i = 1; i <= 60; ++i) {
    std::string number = "#" + std::to_string(i);
    body += std::string(70 - number.size(), i % 2 ? 'x' : 'o') + number + "\r\n";
  }
  body.resize(body.size() - 2);
  const print::PrintedMessage message{"JSMITH", "Quarterly figures", body};
  ASSERT_EQ(print::PrintCurrentMessage(desktop, "Kestrel v0.57", message, {2026, 12, 24, 4, 5}),
            print::PrintOutcome::Printed);

  const QString pdf = QDir(dir.path()).filePath(QStringLiteral("Quarterly figures.pdf"));
  ASSERT_TRUE(QFile::exists(pdf));
  // The user is told where the file went.
  ASSERT_EQ(desktop.boxes().size(), 1u);
  EXPECT_EQ(desktop.boxes()[0].box.text, "The message was printed to the file\r\n" + pdf.toStdString());
  EXPECT_EQ(desktop.boxes()[0].box.title, "Print");
  EXPECT_EQ(desktop.boxes()[0].box.icon, platform::Icon::Information);
  const QStringList pages = PdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_EQ(pages.size(), 2);
  for (int page = 1; page <= 2; ++page) {
    const QString& text = pages[page - 1];
    EXPECT_TRUE(text.contains(QStringLiteral("Page N\u00BA %1").arg(page))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kestrel v0.57")));
    EXPECT_TRUE(text.contains(QStringLiteral("Mail From User: JSMITH   Mail Comment: Quarterly figures")));
    EXPECT_TRUE(text.contains(QStringLiteral("Dec-24-26 04:05 ----")));
  }
  for (int i = 1; i <= 60; ++i) {
    const QString& text = pages[i <= 58 ? 0 : 1];
    const QString line = QString(70 - QString::number(i).size() - 1, QLatin1Char(i % 2 ? 'x' : 'o')) +
                         QStringLiteral("#%1").arg(i);
    EXPECT_TRUE(text.contains(line)) << "line " << i;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
