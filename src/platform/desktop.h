#pragma once
// What the program asks of the desktop, with no toolkit in it. The window's
// implementation lives in platform/qt; tests use a scripted one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Stop, Question, Exclamation, Information };
enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// A message box as the user sees it. Texts are code page 1252 bytes.
struct MessageBoxSpec {
  std::string text;
  std::string title;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  int default_button = 1;  // 1-based, as the old desktop counted
  // What really failed ("write: No space left on device"), beside the fixed
  // text; a tool prints it on the box's line.
  std::string detail = {};
};

struct FileFilter {
  std::string description;  // "Mail Files (*.NTS)"
  std::string pattern;      // "*.NTS"
};

struct FileDialogSpec {
  std::string title;
  std::string directory;  // empty: the folder last used, else the user's home
  std::string file_name;
  std::vector<FileFilter> filters;
  int help_context = 0;  // above 0: a Help button opens this topic of the help file
};

// The desktop measures in twips: 1440 to the inch, 15 to a device-independent
// pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;

struct ScreenSize {
  int width_twips = 0;
  int height_twips = 0;
};

// A printer that takes lines of text; pages end with NewPage or EndDoc.
class LinePrinter {
 public:
  virtual ~LinePrinter() = default;
  virtual bool PrintLine(const std::string& line) = 0;
  virtual bool NewPage() = 0;
  virtual bool EndDoc() = 0;
  virtual int LinesPerPage() const = 0;
  virtual int CharactersPerLine() const = 0;
  // The file the document goes into (a PDF file when no printer is
  // installed), code page 1252; empty when it goes to a printer.
  virtual std::string OutputFile() const { return {}; }
};

enum class HelpCommand { Contents, Context, Quit };

// A modal dialog as the desktop runs it. The toolkit layer wraps each of its
// dialogs in one of these; a scripted desktop hands it to the test instead.
class ModalDialog {
 public:
  virtual ~ModalDialog() = default;
  virtual std::string Name() const = 0;  // the designed form name, e.g. "SendToBox"
  virtual int Exec() = 0;                // runs the dialog; its result code
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Answer MessageBox(const MessageBoxSpec& box) = 0;
  virtual int RunModal(ModalDialog& dialog) = 0;
  virtual void Beep() = 0;
  // False when the file could not be played (the caller may beep instead).
  virtual bool PlaySound(const std::string& file) = 0;
  virtual bool ShowHelp(const std::string& file, HelpCommand command, int context) = 0;
  // The application's help file, found at start-up: the Help buttons of the
  // desktop's own dialogs open it.
  virtual void SetHelpFile(const std::string& /*file*/) {}

  // Top-level windows by their exact title.
  virtual bool FindWindow(const std::string& title) = 0;
  virtual bool BringWindowToFront(const std::string& title) = 0;
  virtual bool StartProgram(const std::string& command_line) = 0;

  // Empty result: the user cancelled.
  virtual std::optional<std::string> OpenFileDialog(const FileDialogSpec& spec) = 0;
  virtual std::optional<std::string> SaveFileDialog(const FileDialogSpec& spec) = 0;
  // `document_name` names the document printed next: a printer that writes
  // files proposes its file from it.
  virtual bool PrintSetupDialog(const std::string& document_name) = 0;
  // Null when no printer can be had.
  virtual std::unique_ptr<LinePrinter> OpenPrinter(const std::string& document_name) = 0;

  virtual void SetBusyCursor(bool busy) = 0;
  virtual ScreenSize ScreenSizeTwips() = 0;
};

// Shows the box after the usual single system beep.
inline Answer BeepAndAsk(Desktop& desktop, const MessageBoxSpec& box) {
  desktop.Beep();
  return desktop.MessageBox(box);
}

// Holds the busy cursor for the lifetime of the object.
class BusyCursor {
 public:
  explicit BusyCursor(Desktop& desktop) : desktop_(desktop) { desktop_.SetBusyCursor(true); }
  ~BusyCursor() { desktop_.SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  Desktop& desktop_;
};

}  // namespace platform
