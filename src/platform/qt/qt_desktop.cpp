#include "platform/qt/qt_desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/qt/help_window.h"
#include "platform/qt/print/print_service.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/x11_windows.h"
#include "platform/sound_file.h"
#include "text/cp1252.h"

namespace platform::qt {
namespace {

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::Stop:
      return QMessageBox::Critical;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

struct BoxButton {
  QMessageBox::StandardButton button;
  Answer answer;
};

std::vector<BoxButton> BoxButtons(Buttons buttons) {
  using B = QMessageBox;
  switch (buttons) {
    case Buttons::Ok:
      return {{B::Ok, Answer::Ok}};
    case Buttons::OkCancel:
      return {{B::Ok, Answer::Ok}, {B::Cancel, Answer::Cancel}};
    case Buttons::YesNo:
      return {{B::Yes, Answer::Yes}, {B::No, Answer::No}};
    case Buttons::YesNoCancel:
      return {{B::Yes, Answer::Yes}, {B::No, Answer::No}, {B::Cancel, Answer::Cancel}};
    case Buttons::RetryCancel:
      return {{B::Retry, Answer::Retry}, {B::Cancel, Answer::Cancel}};
    case Buttons::AbortRetryIgnore:
      return {{B::Abort, Answer::Abort}, {B::Retry, Answer::Retry}, {B::Ignore, Answer::Ignore}};
  }
  return {{B::Ok, Answer::Ok}};
}

// Escape answers a box only through its Cancel button, or its only button;
// a Yes/No or Abort/Retry/Ignore box must be answered.
class OldStyleBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool escapable = true;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!escapable && event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!escapable) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }
};

// The width a box needs for the window manager to show its whole title:
// the title in the title bar's font, and room for the frame's icon and
// buttons beside it.
int TitleWidth(const QString& title) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  const QFontMetrics metrics(font);
  constexpr int kFrameButtons = 4;  // the window's icon, minimise, maximise, close
  return metrics.horizontalAdvance(title) + kFrameButtons * (metrics.height() + 10) + 24;
}

// A message box at least as wide as its title (QMessageBox sizes itself to
// its text alone, and a short text would cut its title off), and its text
// as wide as its longest line, so that a line of the text is one line on the
// screen; only a line wider than Qt lets a box grow still wraps.
void FitBoxToItsTexts(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) {
    return;
  }
  grid->addItem(new QSpacerItem(TitleWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (label == nullptr || screen == nullptr) {
    return;
  }
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& line : box.text().split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line) + 2);
  }
  // QMessageBox lets a box grow to the screen's width less 480 pixels, at
  // most 1000; the icon and the margins take the rest.
  constexpr int kIconAndMargins = 120;
  const int limit = std::min(screen->availableGeometry().width() - 480, 1000) - kIconAndMargins;
  label->setMinimumWidth(std::min(widest, limit));
}

}  // namespace

// Qt takes a filter's patterns from the parentheses that end its text. A
// description that already ends in its own pattern ("All Files (*.*)") is
// shown as it stands; the file dialog matches patterns regardless of case,
// so "(*.TXT)" serves the pattern "*.txt". Any other description gets the
// pattern appended, or Qt would read the description as patterns.
QString FileDialogFilterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& filter : filters) {
    const QString description = FromCp1252(filter.description);
    const QString pattern = FromCp1252(filter.pattern);
    const QString shown_pattern = QLatin1Char('(') + pattern + QLatin1Char(')');
    if (description.endsWith(shown_pattern, Qt::CaseInsensitive)) {
      parts << description;
    } else {
      parts << QStringLiteral("%1 %2").arg(description, shown_pattern);
    }
  }
  return parts.join(QStringLiteral(";;"));
}

namespace {}  // namespace

std::optional<std::string> QtDesktop::RunFileDialog(const FileDialogSpec& spec, bool save) {
  // Not the program's working directory: the folder last used, else home.
  const QString directory = !spec.directory.empty()           ? QFile::decodeName(spec.directory.c_str())
                            : !last_file_directory_.isEmpty() ? last_file_directory_
                                                              : QDir::homePath();
  QFileDialog dialog(owner_, FromCp1252(spec.title), directory);
  // Qt's own dialog, so that it can carry the Help button.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QFileDialog::AcceptMode mode = save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen;
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!spec.filters.empty()) {
    dialog.setNameFilter(FileDialogFilterText(spec.filters));
  }
  if (!spec.file_name.empty()) {
    dialog.selectFile(QFile::decodeName(spec.file_name.c_str()));
  }
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(); buttons != nullptr && spec.help_context > 0) {
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setText(QStringLiteral("&Help"));
    const int context = spec.help_context;
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog,
                     [this, context] { ShowHelp(help_file_, HelpCommand::Context, context); });
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = dialog.selectedFiles().constFirst();
  last_file_directory_ = QFileInfo(chosen).absolutePath();
  return QFile::encodeName(chosen).toStdString();
}

namespace {

struct LoadedPrintService {
  std::unique_ptr<PrintService> service;
  std::string error;  // why there is none
};

// The service of the print module in the first of `directories` that holds
// one. A module is never unloaded: the printers it makes run its code.
LoadedPrintService LoadPrintService(const std::vector<std::string>& directories) {
  const QString file = QStringLiteral(KESTREL_PRINT_MODULE_FILE);
  for (const std::string& directory : directories) {
    const QString path = QDir(QFile::decodeName(directory.c_str())).filePath(file);
    if (!QFileInfo::exists(path)) {
      continue;
    }
    // All symbols bound at load, so that a module that does not fit fails
    // here and not in the middle of a document.
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
      return {nullptr, ToCp1252(library.errorString())};
    }
    const auto create = reinterpret_cast<CreatePrintServiceFunction>(library.resolve(kCreatePrintService));
    if (create == nullptr) {
      library.unload();
      return {nullptr, ToCp1252(path) + ": not a print module of this program (no " + kCreatePrintService + ")"};
    }
    std::unique_ptr<PrintService> service(create());
    if (!service) {
      return {nullptr, ToCp1252(path) + ": the print module made no print service"};
    }
    return {std::move(service), {}};
  }
  std::string searched;
  for (const std::string& directory : directories) {
    searched += (searched.empty() ? "" : ", ") + ToCp1252(QFile::decodeName(directory.c_str()));
  }
  return {nullptr, ToCp1252(file) + " is in none of the directories searched" +
                       (searched.empty() ? std::string() : ": " + searched)};
}

}  // namespace

std::string HelpAnchor(int context) { return "context-" + std::to_string(context); }

std::vector<std::string> PrintModuleDirectories(const std::string& program_directory) {
  return {program_directory + "/" KESTREL_PRINT_MODULE_FROM_PROGRAM, program_directory};
}

QtDesktop::QtDesktop(QWidget* owner) : owner_(owner) {}

QtDesktop::~QtDesktop() {
  while (busy_depth_ > 0) {
    SetBusyCursor(false);
  }
}

Answer QtDesktop::MessageBox(const MessageBoxSpec& spec) {
  OldStyleBox box(owner_);
  box.setWindowTitle(FromCp1252(spec.title));
  box.setText(FromCp1252(spec.text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(BoxIcon(spec.icon));
  // The cause behind the fixed text, a click away.
  if (!spec.detail.empty()) {
    box.setDetailedText(FromCp1252(spec.detail));
  }
  const std::vector<BoxButton> buttons = BoxButtons(spec.buttons);
  std::vector<QPushButton*> pushed;
  QPushButton* escape = nullptr;
  for (const BoxButton& b : buttons) {
    QPushButton* button = box.addButton(b.button);
    pushed.push_back(button);
    if (b.answer == Answer::Cancel || buttons.size() == 1) {
      escape = button;
    }
  }
  const std::size_t default_index = spec.default_button >= 1 &&
                                            static_cast<std::size_t>(spec.default_button) <= pushed.size()
                                        ? static_cast<std::size_t>(spec.default_button - 1)
                                        : 0;
  box.setDefaultButton(pushed[default_index]);
  box.escapable = escape != nullptr;
  if (escape != nullptr) {
    box.setEscapeButton(escape);
  }
  FitBoxToItsTexts(box);
  box.exec();
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    if (box.clickedButton() == pushed[i]) {
      return buttons[i].answer;
    }
  }
  return Answer::Cancel;
}

int QtDesktop::RunModal(ModalDialog& dialog) { return dialog.Exec(); }

void QtDesktop::Beep() { QApplication::beep(); }

// A bare name ("Ding.Wav") is the sound shipped beside the program.
bool QtDesktop::PlaySound(const std::string& file) {
  const std::string program_dir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
  return sounds_.Play(FindSoundFile(file, SoundDirectories(program_dir)));
}

bool QtDesktop::ShowHelp(const std::string& file, HelpCommand command, int context) {
  if (command == HelpCommand::Quit) {
    help_.reset();
    return true;
  }
  if (!help_) help_ = std::make_unique<platform::qt::HelpWindow>();
  help_->SetOwner(owner_);
  if (file.empty()) {
    help_->OpenHelpOnHelp();
    return true;
  }
  return help_->Open(QFile::decodeName(file.c_str()), command == HelpCommand::Context ? context : -1);
}

bool QtDesktop::FindWindow(const std::string& title) { return FindX11Window(text::Cp1252ToUtf8(title)).has_value(); }

bool QtDesktop::BringWindowToFront(const std::string& title) {
  const auto window = FindX11Window(text::Cp1252ToUtf8(title));
  return window && RaiseX11Window(*window);
}

// Program and arguments are split like a command line, and the program is
// started directly, never through a shell.
bool QtDesktop::StartProgram(const std::string& command_line) {
  QStringList parts = QProcess::splitCommand(FromCp1252(command_line));
  if (parts.isEmpty()) {
    return false;
  }
  const QString program = parts.takeFirst();
  return QProcess::startDetached(program, parts);
}

std::optional<std::string> QtDesktop::OpenFileDialog(const FileDialogSpec& spec) { return RunFileDialog(spec, false); }

std::optional<std::string> QtDesktop::SaveFileDialog(const FileDialogSpec& spec) { return RunFileDialog(spec, true); }

PrintService* QtDesktop::Printing() {
  if (!printing_) {
    // Tried again at every command, so that a module installed meanwhile is found.
    LoadedPrintService loaded = LoadPrintService(print_module_directories_);
    if (!loaded.service) {
      MessageBox({kNoPrintModuleText, kNoPrintModuleTitle, Buttons::Ok, Icon::Stop, 1, loaded.error});
      return nullptr;
    }
    printing_ = std::move(loaded.service);
  }
  return printing_.get();
}

const std::string& QtDesktop::PdfDirectory() {
  if (pdf_directory_.empty()) {  // looked up at the first print, not at start
    pdf_directory_ =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).toStdString();
  }
  return pdf_directory_;
}

bool QtDesktop::PrintSetupDialog(const std::string& document_name) {
  PrintService* printing = Printing();
  return printing != nullptr && printing->PrintSetupDialog(owner_, document_name, PdfDirectory());
}

std::unique_ptr<LinePrinter> QtDesktop::OpenPrinter(const std::string& document_name) {
  PrintService* printing = Printing();
  if (printing == nullptr) {
    return nullptr;
  }
  return printing->OpenPrinter(document_name, PdfDirectory());
}

void QtDesktop::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_depth_;
  } else if (busy_depth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busy_depth_;
  }
}

ScreenSize QtDesktop::ScreenSizeTwips() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return {};
  }
  const QSize size = screen->geometry().size();
  return {size.width() * kTwipsPerPixel, size.height() * kTwipsPerPixel};
}

}  // namespace platform::qt
