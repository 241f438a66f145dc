// The Qt desktop: message boxes under Enter and Escape and their detail,
// file dialog filters, programs started without a shell, sounds, printing to PDF and the
// print module that does it, the busy cursor, the screen.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/qt/help_window.h"
#include "platform/qt/qt_desktop.h"

namespace {

using platform::Answer;
using platform::Buttons;

// Runs `act` on the message box once it is up.
void WhenBoxShows(std::function<void(QMessageBox&)> act) {
  // The timer fires once an event loop runs, and that is the loop of the modal box. So this must
  // be called before the call that blocks, and it serves one box only. The action is moved into
  // the timer's lambda because it runs after this function has returned.
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      ADD_FAILURE() << "no message box showed";
      return;
    }
    act(*box);
  });
}

// One button set with its default, counted from 1, and the answers expected. Where escapable is
// false, on_escape is the answer to the Return that follows the ignored Escape.
struct BoxRow {
  Buttons buttons;
  int default_button;
  Answer on_enter;
  bool escapable;
  Answer on_escape;
};

// The names are indexed by the value of Buttons, so their order must follow that enum. YesNo with
// default 2 gives YesNoDefault2; test names must be unique and hold only letters, digits and
// underscores.
std::string RowName(const BoxRow& row) {
  static const char* const kNames[] = {"Ok", "OkCancel", "YesNo", "YesNoCancel", "RetryCancel", "AbortRetryIgnore"};
  return std::string(kNames[static_cast<int>(row.buttons)]) + "Default" + std::to_string(row.default_button);
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BoxRow.
// Without it a failure would print the row as raw bytes.
void PrintTo(const BoxRow& row, std::ostream* os) { *os << RowName(row); }

class MessageBoxKeys : public ::testing::TestWithParam<BoxRow> {};

TEST_P(MessageBoxKeys, EnterPressesTheDefaultAndEscapeTheCancel) {
  const BoxRow& row = GetParam();
  platform::qt::QtDesktop desktop;
  const platform::MessageBoxSpec spec{"Old Mail Messages Exist.", "Halt !", row.buttons, platform::Icon::Exclamation,
                                      row.default_button};
  WhenBoxShows([](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Halt !"));
    EXPECT_EQ(box.text(), QStringLiteral("Old Mail Messages Exist."));
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    QTest::keyClick(&box, Qt::Key_Return);
  });
  // MessageBox blocks until the action armed above has closed the box, so the expectations inside
  // that action have run by the time the answer is compared.
  EXPECT_EQ(desktop.MessageBox(spec), row.on_enter);

  WhenBoxShows([escapable = row.escapable](QMessageBox& box) {
    QTest::keyClick(&box, Qt::Key_Escape);
    // Without a Cancel, Escape must leave the box open. The Return then presses the default;
    // without it the call to MessageBox would never come back and the test would hang.
    if (!escapable) {
      EXPECT_TRUE(box.isVisible()) << "Escape closed a box that has no Cancel";
      QTest::keyClick(&box, Qt::Key_Return);
    }
  });
  EXPECT_EQ(desktop.MessageBox(spec), row.on_escape);
}

// Ok has no Cancel, yet Escape closes it with Ok, its single button. YesNo and AbortRetryIgnore
// stay open, since none of their answers means leaving things alone. OkCancel appears with both
// defaults to show that the number moves Enter from Ok to Cancel.
INSTANTIATE_TEST_SUITE_P(EachButtonSet, MessageBoxKeys,
                         ::testing::Values(BoxRow{Buttons::Ok, 1, Answer::Ok, true, Answer::Ok},
                                           BoxRow{Buttons::OkCancel, 1, Answer::Ok, true, Answer::Cancel},
                                           BoxRow{Buttons::OkCancel, 2, Answer::Cancel, true, Answer::Cancel},
                                           BoxRow{Buttons::YesNo, 2, Answer::No, false, Answer::No},
                                           BoxRow{Buttons::YesNoCancel, 1, Answer::Yes, true, Answer::Cancel},
                                           BoxRow{Buttons::RetryCancel, 1, Answer::Retry, true, Answer::Cancel},
                                           BoxRow{Buttons::AbortRetryIgnore, 3, Answer::Ignore, false, Answer::Ignore}),
                         [](const ::testing::TestParamInfo<BoxRow>& row) { return RowName(row.param); });

TEST(MessageBox, TextsAreCodePage1252) {
  platform::qt::QtDesktop desktop;
  WhenBoxShows([](QMessageBox& box) {
    // Byte BA is the same character in Latin-1 and in code page 1252, but byte 80 is the euro sign
    // only in the latter. That character tells the two decodings apart.
    EXPECT_EQ(box.text(), QStringLiteral("Internet N\u00BA: \u20AC5"));
    box.defaultButton()->click();
  });
  // The literal is split after the byte 80 because a hexadecimal escape takes in every hex digit
  // that follows, and the 5 would become part of it.
  desktop.MessageBox(
      {"Internet N\xBA: \x80"
       "5",
       "Error", Buttons::Ok, platform::Icon::None, 1});
}

// The cause of a failure is the box's detailed text; the fixed text stays
// as it is, and a box without a cause has no details to show.
TEST(MessageBox, TheDetailIsTheDetailedText) {
  // The detail holds code page bytes and shown the text expected on screen, so AB and BB must
  // appear as angle quotes. An empty detail must leave the detailed text empty.
  struct Row {
    std::string detail;
    QString shown;
  };
  for (const Row& row :
       {Row{"write: No space left on device", QStringLiteral("write: No space left on device")},
        Row{"open: \xABMEMO.NTS\xBB", QStringLiteral("open: \u00ABMEMO.NTS\u00BB")}, Row{"", QString()}}) {
    platform::qt::QtDesktop desktop;
    WhenBoxShows([&row](QMessageBox& box) {
      EXPECT_EQ(box.text(), QStringLiteral("Unable To Save The Mail File."));
      EXPECT_EQ(box.detailedText(), row.shown);
      box.defaultButton()->click();
    });
    platform::MessageBoxSpec spec{"Unable To Save The Mail File.", "Save Error !", Buttons::Ok, platform::Icon::Stop,
                                  1};
    spec.detail = row.detail;
    EXPECT_EQ(desktop.MessageBox(spec), Answer::Ok);
  }
}

// Each filter shows its description as designed, its pattern no second time;
// a description without its pattern gets it, so that Qt still filters by it.
TEST(FileDialog, FiltersShowTheirDescriptionsAsDesigned) {
  // The four rows cover the cases: the pattern already there, there in another case, absent, and
  // only partly there. Documents names *.DOC but its pattern is *.doc;*.rtf, so the full pattern
  // is appended.
  const std::vector<platform::FileFilter> filters = {{"All Files (*.*)", "*.*"},
                                                     {"Text Files (*.TXT)", "*.txt"},
                                                     {"Mail Files", "*.NTS"},
                                                     {"Documents (*.DOC)", "*.doc;*.rtf"}};
  const QStringList shown = {QStringLiteral("All Files (*.*)"), QStringLiteral("Text Files (*.TXT)"),
                             QStringLiteral("Mail Files (*.NTS)"), QStringLiteral("Documents (*.DOC) (*.doc;*.rtf)")};
  // Qt separates the filters in one string by two semicolons. The single semicolon inside a
  // pattern must therefore survive the split.
  EXPECT_EQ(platform::qt::FileDialogFilterText(filters).split(QStringLiteral(";;")), shown);

  // What the dialog itself lists.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  platform::qt::QtDesktop desktop;
  QStringList listed;
  // Armed before the dialog is opened, since OpenFileDialog blocks. Rejecting the dialog lets the
  // call return without a file name.
  QTimer::singleShot(0, [&listed] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no file dialog showed";
      return;
    }
    listed = dialog->nameFilters();
    dialog->reject();
  });
  platform::FileDialogSpec spec;
  spec.title = "Attach File";
  // Paths go to the desktop as bytes in the file system's encoding, which is what encodeName
  // produces.
  spec.directory = QFile::encodeName(dir.path()).toStdString();
  spec.filters = {filters[0], filters[1]};
  EXPECT_FALSE(desktop.OpenFileDialog(spec).has_value());
  EXPECT_EQ(listed, shown.mid(0, 2));
}

// The attach and extract dialogs open in the user's home, then in the folder
// last used, never in the program's working directory; their Help button
// opens the topic of their help context.
TEST(FileDialog, OpensInHomeThenInTheLastFolderAndItsHelpButtonOpensTheTopic) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray saved_home = qgetenv("HOME");
  // HOME belongs to the whole process, so the old value is put back after the loop for the tests
  // that run later.
  qputenv("HOME", QFile::encodeName(home.path()));
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("letters")));
  const QString letter = QDir(home.path()).filePath(QStringLiteral("letters/NOTE.TXT"));
  // The dialog accepts only a file that exists, so an empty one is created. The temporary QFile
  // closes it at the end of the statement.
  QFile(letter).open(QIODevice::WriteOnly);
  platform::qt::QtDesktop desktop;
  desktop.SetHelpFile(KESTREL_HELP_FILE);
  QStringList opened_in;
  bool help_shown = false;
  // The first round opens in home and picks a file in its subfolder. The second must then open in
  // that subfolder, which is why both rounds share one desktop.
  for (int i = 0; i < 2; ++i) {
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        ADD_FAILURE() << "no file dialog showed";
        return;
      }
      // Read before a file is selected, because selecting one in another folder changes the
      // dialog's directory.
      opened_in << dialog->directory().absolutePath();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QPushButton* help = buttons != nullptr ? buttons->button(QDialogButtonBox::Help) : nullptr;
      if (help != nullptr) {
        help->click();
        help_shown = desktop.HelpWindow() != nullptr && desktop.HelpWindow()->isVisible();
      }
      dialog->selectFile(letter);
      // QFileDialog makes accept protected, while in QDialog it is public. The call is virtual, so
      // the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    // No directory is set in the spec, which leaves the choice of folder to the desktop.
    platform::FileDialogSpec spec;
    spec.title = "Attach File";
    spec.help_context = 450;
    EXPECT_EQ(desktop.OpenFileDialog(spec), std::optional<std::string>(QFile::encodeName(letter).toStdString()));
  }
  qputenv("HOME", saved_home);
  EXPECT_EQ(opened_in, QStringList({home.path(), QDir(home.path()).filePath(QStringLiteral("letters"))}));
  EXPECT_TRUE(help_shown) << "no Help button, or it opened nothing";
}

// The program started runs on its own, so its file may come late. This polls 100 times at 50 ms,
// about five seconds, and looks once more after the last wait.
bool WaitForFile(const QString& path) {
  for (int i = 0; i < 100 && !QFile::exists(path); ++i) {
    QTest::qWait(50);
  }
  return QFile::exists(path);
}

TEST(StartProgram, SplitsTheCommandLineAndUsesNoShell) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  platform::qt::QtDesktop desktop;
  const std::string base = QFile::encodeName(dir.path()).toStdString();
  // Through a shell this would create "a" and "b"; run directly, touch gets
  // the two arguments "a;touch" and "b".
  ASSERT_TRUE(desktop.StartProgram("touch " + base + "/a;touch " + base + "/b"));
  EXPECT_TRUE(WaitForFile(dir.filePath(QStringLiteral("a;touch"))));
  EXPECT_TRUE(WaitForFile(dir.filePath(QStringLiteral("b"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a"))));

  // Double quotes keep a path with a space together as one argument.
  ASSERT_TRUE(desktop.StartProgram("touch \"" + base + "/with space\""));
  EXPECT_TRUE(WaitForFile(dir.filePath(QStringLiteral("with space"))));

  // An empty command line and a program that does not exist are both reported at once by the
  // return value.
  EXPECT_FALSE(desktop.StartProgram(""));
  EXPECT_FALSE(desktop.StartProgram("/nonexistent/Linkwd /QZ"));
}

TEST(PlaySound, ReportsAFileThatCannotBePlayed) {
  platform::qt::QtDesktop desktop;
  EXPECT_FALSE(desktop.PlaySound(""));
  EXPECT_FALSE(desktop.PlaySound("/nonexistent/Mail.wav"));
  QTemporaryDir dir;
  // The file exists and can be read, so the failure must come from its contents, unlike in the two
  // cases above.
  QFile noise(dir.filePath(QStringLiteral("noise.wav")));
  ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
  noise.write("this is not a sound file");
  noise.close();
  EXPECT_FALSE(desktop.PlaySound(QFile::encodeName(noise.fileName()).toStdString()));
}

// Searches the process's own memory map on Linux for a library whose path contains the name. If
// the map cannot be opened, the answer is false.
bool LibraryMapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The sound library is mapped by the first sound played, not at start; in
// a fresh process of its own, whatever other tests played before.
TEST(PlaySoundDeathTest, TheSoundLibraryIsLoadedByTheFirstSound) {
  // In this style the child process starts the test program anew instead of going on from a fork,
  // so libraries already mapped by earlier tests are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through stderr, as failed expectations inside it would not count here. A
  // path that does not exist must not map the library, while a file that exists must, even though
  // it is no sound. The written flag shows that the file was really there.
  EXPECT_EXIT(
      {
        platform::qt::QtDesktop desktop;
        const bool at_start = LibraryMapped("libcanberra");
        desktop.PlaySound("/nonexistent/Mail.wav");
        const bool without_a_file = LibraryMapped("libcanberra");
        QTemporaryDir dir;
        QFile noise(dir.filePath(QStringLiteral("noise.wav")));
        const bool written = noise.open(QIODevice::WriteOnly) && noise.write("not a sound") > 0;
        noise.close();
        desktop.PlaySound(QFile::encodeName(noise.fileName()).toStdString());
        std::fprintf(stderr, "start %d, no file %d, written %d, played %d\n", at_start, without_a_file, written,
                     LibraryMapped("libcanberra"));
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "start 0, no file 0, written 1, played 1");
}

TEST(Printer, WithoutAPrinterLinesGoToAPdfFileOfEightyColumns) {
  // With a printer installed the document would go to paper, and there would be no file to look
  // at.
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    GTEST_SKIP() << "a printer is installed; documents go to it, not to a file";
  }
  QTemporaryDir dir;
  platform::qt::QtDesktop desktop;
  desktop.SetPdfDirectory(QFile::encodeName(dir.path()).toStdString());
  // The directories are searched in turn.
  desktop.SetPrintModuleDirectories(
      {"/nonexistent", QFile::encodeName(dir.path()).toStdString(), KESTREL_PRINT_MODULE_DIR});
  auto printer = desktop.OpenPrinter("../Lunch on Friday?");
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->CharactersPerLine(), 80);
  EXPECT_GT(printer->LinesPerPage(), 40);
  EXPECT_TRUE(printer->PrintLine(std::string(80, 'X')));
  // With the line of X before it, this prints six lines more than a page holds. PrintLine has to
  // start the second page by itself, since NewPage is first called after the loop.
  for (int i = 0; i < printer->LinesPerPage() + 5; ++i) {  // runs onto a second page
    EXPECT_TRUE(printer->PrintLine("line " + std::to_string(i)));
  }
  EXPECT_TRUE(printer->NewPage());
  EXPECT_TRUE(printer->PrintLine("caf\xE9"));
  EXPECT_TRUE(printer->EndDoc());
  // Once the document has ended the printer takes no more lines and says so by returning false.
  EXPECT_FALSE(printer->PrintLine("after the end"));

  // The document name cannot leave the directory.
  const QStringList files = QDir(dir.path()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  // The leading dots are gone and the slash has become an underscore, so the name no longer points
  // to the parent directory. The question mark stays as it is.
  EXPECT_EQ(files.front(), QStringLiteral("_Lunch on Friday?.pdf"));
  QFile pdf(dir.filePath(files.front()));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // The marker at the start shows that a PDF was really written, and not an empty or plain text
  // file under that name.
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// A desktop printing into PDF files in a directory of its own.
struct PdfPrinting {
  PdfPrinting() {
    desktop.SetPdfDirectory(QFile::encodeName(dir.path()).toStdString());
    desktop.SetPrintModuleDirectories({KESTREL_PRINT_MODULE_DIR});
  }
  // Declared before the desktop, so the directory is removed only after the desktop is gone.
  QTemporaryDir dir;
  platform::qt::QtDesktop desktop;
};

TEST(Printer, EachDocumentGetsAPdfFileOfItsOwn) {
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    GTEST_SKIP() << "a printer is installed; documents go to it, not to a file";
  }
  PdfPrinting printing;
  QTemporaryDir& dir = printing.dir;
  platform::qt::QtDesktop& desktop = printing.desktop;
  // The second Lunch comes after another document, so the clash has to be found among the files
  // that exist and not just against the last name used.
  for (const char* name : {"Lunch", "Minutes", "Lunch"}) {
    auto printer = desktop.OpenPrinter(name);
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->PrintLine(name));
    EXPECT_TRUE(printer->EndDoc());
  }
  // The listing is sorted by name, and the space sorts ahead of the full stop, so "Lunch (2).pdf"
  // comes before "Lunch.pdf".
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
            QStringList({QStringLiteral("Lunch (2).pdf"), QStringLiteral("Lunch.pdf"), QStringLiteral("Minutes.pdf")}));
}

// The print setup shows the file the document goes to: the comment's name
// in the PDF directory, the next free one once that exists.
TEST(Printer, ThePrintSetupProposesTheDocumentsFreePdfFile) {
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    GTEST_SKIP() << "a printer is installed; documents go to it, not to a file";
  }
  PdfPrinting printing;
  QTemporaryDir& dir = printing.dir;
  platform::qt::QtDesktop& desktop = printing.desktop;
  QStringList proposed;
  for (int i = 0; i < 2; ++i) {
    // A repeating timer, because the print dialog may not be up at the first tick. It looks every
    // 20 ms until the active modal widget is a QPrintDialog.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
        // Stopped before the dialog is accepted, so that each dialog is recorded and answered
        // once.
        answer.stop();
        proposed << dialog->printer()->outputFileName();
        dialog->accept();
      }
    });
    answer.start();
    ASSERT_TRUE(desktop.PrintSetupDialog("Lunch"));
    // Printed under the same name as the setup was given, so the file proposed is the one written.
    // Its presence is what makes the second round propose "Lunch (2).pdf".
    auto printer = desktop.OpenPrinter("Lunch");
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->PrintLine("Lunch"));
    EXPECT_TRUE(printer->EndDoc());
  }
  EXPECT_EQ(proposed, QStringList({QDir(dir.path()).filePath(QStringLiteral("Lunch.pdf")),
                                   QDir(dir.path()).filePath(QStringLiteral("Lunch (2).pdf"))}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
            QStringList({QStringLiteral("Lunch (2).pdf"), QStringLiteral("Lunch.pdf")}));
}

// Without a print module that loads, the setup and the printer fail as
// without a printer, and each time a box tells the user why.
TEST(Printer, WithoutThePrintModuleNothingPrintsAndTheUserIsTold) {
  QTemporaryDir empty;
  QTemporaryDir not_a_library;
  QFile file(QDir(not_a_library.path()).filePath(QStringLiteral(KESTREL_PRINT_MODULE_FILE)));
  // Has the module's file name but not its contents, so the search finds it and loading it fails.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a library") > 0);
  file.close();
  struct Row {
    std::vector<std::string> directories;
    QString cause;  // in the box's detail
  };
  const std::string empty_dir = QFile::encodeName(empty.path()).toStdString();
  // Four causes: no directories at all, directories without the module, a file that is no library,
  // and a library that lacks the factory function. In the third row a good module comes after the
  // bad file and must not be used, so the search ends at the first file of that name.
  for (const Row& row :
       {Row{{}, QStringLiteral(KESTREL_PRINT_MODULE_FILE " is in none of the directories searched")},
        Row{{empty_dir, "/nonexistent"}, QStringLiteral("searched: %1, /nonexistent").arg(empty.path())},
        Row{{QFile::encodeName(not_a_library.path()).toStdString(), KESTREL_PRINT_MODULE_DIR}, file.fileName()},
        Row{{PRINT_MODULE_WITHOUT_FACTORY_DIR}, QStringLiteral("kestrel_create_print_service_2")}}) {
    // A new desktop for each row, so that nothing is carried over from the directories of the row
    // before.
    platform::qt::QtDesktop desktop;
    desktop.SetPdfDirectory(empty_dir);
    desktop.SetPrintModuleDirectories(row.directories);
    int boxes = 0;
    const auto expect_box = [&row, &boxes](QMessageBox& box) {
      ++boxes;
      EXPECT_EQ(box.windowTitle(), QStringLiteral("Print"));
      EXPECT_EQ(box.text(), QStringLiteral("Printing is not available: the print module could not be loaded."));
      EXPECT_EQ(box.icon(), QMessageBox::Critical);
      EXPECT_TRUE(box.detailedText().contains(row.cause)) << box.detailedText().toStdString();
      box.defaultButton()->click();
    };
    WhenBoxShows(expect_box);
    EXPECT_FALSE(desktop.PrintSetupDialog("Lunch"));
    // The helper answers one box only, so it has to be armed again. The second failure must show
    // its own box and not be kept quiet after the first.
    WhenBoxShows(expect_box);
    EXPECT_EQ(desktop.OpenPrinter("Lunch"), nullptr);
    EXPECT_EQ(boxes, 2);
    // The PDF directory is the empty one, so a document started before the module was found
    // missing would leave a file here.
    EXPECT_TRUE(QDir(empty.path()).isEmpty());
  }
}

// The print module is mapped by the first document, not at start; in a
// fresh process of its own, whatever other tests printed before.
TEST(PrinterDeathTest, ThePrintModuleIsLoadedByTheFirstDocument) {
  if (!QPrinterInfo::availablePrinters().isEmpty()) {
    GTEST_SKIP() << "a printer is installed; documents go to it, not to a file";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Setting the module's directories alone must not map it; opening the first document does. As
  // with the sound library, the child starts fresh and its findings reach the parent through
  // stderr.
  EXPECT_EXIT(
      {
        platform::qt::QtDesktop desktop;
        desktop.SetPrintModuleDirectories({KESTREL_PRINT_MODULE_DIR});
        const bool at_start = LibraryMapped(KESTREL_PRINT_MODULE_FILE);
        QTemporaryDir dir;
        desktop.SetPdfDirectory(QFile::encodeName(dir.path()).toStdString());
        auto printer = desktop.OpenPrinter("Lunch");
        const bool printed = printer != nullptr && printer->EndDoc();
        std::fprintf(stderr, "start %d, printed %d, mapped %d\n", at_start, printed,
                     LibraryMapped(KESTREL_PRINT_MODULE_FILE));
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "start 0, printed 1, mapped 1");
}

TEST(BusyCursor, NestsAndRestores) {
  platform::qt::QtDesktop desktop;
  {
    platform::BusyCursor outer(desktop);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { platform::BusyCursor inner(desktop); }
    // The inner scope has ended but the outer one has not, so the wait cursor must still be set.
    // Only the end of the outer scope removes it.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  desktop.SetBusyCursor(false);  // an unmatched release changes nothing
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Screen, SizeIsInTwips) {
  platform::qt::QtDesktop desktop;
  const QSize pixels = QGuiApplication::primaryScreen()->geometry().size();
  const platform::ScreenSize twips = desktop.ScreenSizeTwips();
  // A twip is 1/1440 inch, so at 96 pixels to the inch a pixel is 15 twips: 1920 pixels are 28800.
  // The factor is the same whatever the screen's real density.
  EXPECT_EQ(twips.width_twips, pixels.width() * 15);
  EXPECT_EQ(twips.height_twips, pixels.height() * 15);
}

TEST(OtherWindows, NoneAreFoundWithoutAnX11Display) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("Linkward"));
  window.show();
  platform::qt::QtDesktop desktop;
  // A window with exactly this title is open in this very process, so the answer shows that the
  // search depends on X11 and does not fall back to Qt's own windows.
  EXPECT_FALSE(desktop.FindWindow("Linkward"));
  EXPECT_FALSE(desktop.BringWindowToFront("Linkward"));
}

// Run under a virtual X display by their own test.
TEST(X11Windows, FindsAndRaisesATopLevelWindowByItsExactTitle) {
  // Fails instead of skipping on another platform, so a run without the X display cannot pass
  // unnoticed.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Linkward"));
  window.show();
  // The search goes through the X server, so the window must be on the display before it can be
  // found.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  platform::qt::QtDesktop desktop;
  EXPECT_TRUE(desktop.FindWindow("Linkward"));
  // One letter less and one space more must both miss: titles are compared whole, not by prefix
  // and not trimmed.
  EXPECT_FALSE(desktop.FindWindow("Linkwar"));
  EXPECT_FALSE(desktop.FindWindow("Linkward "));
  EXPECT_TRUE(desktop.BringWindowToFront("Linkward"));
  EXPECT_FALSE(desktop.BringWindowToFront("Nothing Like It"));
}

}  // namespace
