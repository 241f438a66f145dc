#pragma once
// The desktop of a Qt 6 session: message boxes, dialogs, printing, help,
// sounds, other programs' windows.

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/qt/sounds.h"

class QWidget;

namespace platform::qt {
class HelpWindow;
class PrintService;
}  // namespace platform::qt

namespace platform::qt {

// The help window's title and the anchor of a help context in the help file.
inline constexpr char kHelpWindowTitle[] = "Kestrel Help";
std::string HelpAnchor(int context);  // "context-110"

// The name filters of a file dialog, each shown as its description.
QString FileDialogFilterText(const std::vector<FileFilter>& filters);

// Where the program in `program_directory` finds the print module: the
// library directory of an installed program, then its own directory (the
// build tree). Local file names.
std::vector<std::string> PrintModuleDirectories(const std::string& program_directory);

// The box that tells the user why nothing can be printed.
inline constexpr char kNoPrintModuleText[] = "Printing is not available: the print module could not be loaded.";
inline constexpr char kNoPrintModuleTitle[] = "Print";

class QtDesktop final : public Desktop {
 public:
  // Boxes and dialogs open over `owner` (may be null, or set later).
  explicit QtDesktop(QWidget* owner = nullptr);
  ~QtDesktop() override;
  QtDesktop(const QtDesktop&) = delete;
  QtDesktop& operator=(const QtDesktop&) = delete;

  void SetOwner(QWidget* owner) { owner_ = owner; }
  // Where printed documents go as PDF files when no printer is installed
  // (by default the Documents folder, looked up at the first print).
  void SetPdfDirectory(std::string directory) { pdf_directory_ = std::move(directory); }
  // Where the print module is looked for, in order, when the user first
  // prints or sets up the printer; without it nothing can be printed.
  void SetPrintModuleDirectories(std::vector<std::string> directories) {
    print_module_directories_ = std::move(directories);
  }
  // The help window, once help was shown; for tests.
  platform::qt::HelpWindow* HelpWindow() const { return help_.get(); }

  Answer MessageBox(const MessageBoxSpec& box) override;
  int RunModal(ModalDialog& dialog) override;
  void Beep() override;
  bool PlaySound(const std::string& file) override;
  bool ShowHelp(const std::string& file, HelpCommand command, int context) override;
  void SetHelpFile(const std::string& file) override { help_file_ = file; }
  bool FindWindow(const std::string& title) override;
  bool BringWindowToFront(const std::string& title) override;
  bool StartProgram(const std::string& command_line) override;
  std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) override;
  std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) override;
  bool PrintSetupDialog(const std::string& document_name) override;
  std::unique_ptr<LinePrinter> OpenPrinter(const std::string& document_name) override;
  void SetBusyCursor(bool busy) override;
  ScreenSize ScreenSizeTwips() override;

 private:
  // The print module's service, loaded by the first call; null, with the
  // user told why, when it cannot be loaded.
  PrintService* Printing();
  std::optional<std::string> RunFileDialog(const FileDialogSpec& spec, bool save);
  // Where PDF files go: the one set, else the Documents folder.
  const std::string& PdfDirectory();

  QWidget* owner_;
  std::string pdf_directory_;
  std::string help_file_;
  QString last_file_directory_;  // of the file last chosen in a file dialog
  std::vector<std::string> print_module_directories_;
  std::unique_ptr<PrintService> printing_;
  std::unique_ptr<platform::qt::HelpWindow> help_;
  Sounds sounds_;
  int busy_depth_ = 0;
};

}  // namespace platform::qt
