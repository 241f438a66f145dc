// Kestrel: the desktop program. Start-up runs before the window shows; a
// failure there ends the program with its box shown and exit status 1.

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "app/termination.h"
#include "net/emulated_netware.h"
#include "net/workstation.h"
#include "platform/qt/qt_desktop.h"
#include "session/startup.h"
#include "store/version.h"
#include "ui/icons.h"
#include "ui/master_form.h"
#include "ui/text.h"

namespace {

constexpr char kApplicationId[] = "org.kestrelmail.Kestrel";

// The whole argument string after the program name, as the old command line
// gave it: the arguments joined by single blanks.
std::string ArgumentString(const QStringList& arguments) {
  std::string joined;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (i > 1) {
      joined += ' ';
    }
    joined += ui::ToCp1252(arguments[i]);
  }
  return joined;
}

constexpr char kUsage[] =
    "Usage: kestrel [/CLEAR] [%s]\n"
    "Mail between the users of one file server, as the user this workstation is\n"
    "logged in as (nwemu login).\n"
    "\n"
    "Options:\n"
    "  /CLEAR         delete the archive mailbox and every waiting message, after\n"
    "                 asking, then end (any letter case)\n"
    "  %s    the start by the companion network program: no splash window,\n"
    "                 no check for a copy already running\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n";

// --help and --version answer before the toolkit looks for a display. The
// other arguments are the old program's, which knew no options of this form.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      const std::string shell = session::ShellArgument();
      return std::printf(kUsage, shell.c_str(), shell.c_str()) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return std::printf("kestrel %s\n", KESTREL_VERSION) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv)) {
    return *answered;
  }
  // The menu bar belongs inside the window, as designed, also on a desktop
  // that offers a global one; nor is the desktop asked about one at start.
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrel"));
  QApplication::setApplicationVersion(ui::FromCp1252(store::VersionLabel));
  QApplication::setDesktopFileName(QLatin1String(kApplicationId));
  // Drawn on another core while the window is built; every window of the
  // program has it before the first one shows.
  std::future<std::vector<QImage>> icon = std::async(std::launch::async, &ui::icons::AppIconImages);
  QApplication::setStyle(ui::NewProgramStyle(QStringLiteral("Fusion")));
  // The program ends through its own closing steps, not when a window closes.
  QApplication::setQuitOnLastWindowClosed(false);

  platform::qt::QtDesktop desktop;
  desktop.SetPrintModuleDirectories(
      platform::qt::PrintModuleDirectories(QFile::encodeName(QApplication::applicationDirPath()).toStdString()));
  net::EmulatedNetWare client(net::DefaultWorkstationDirectory());
  app::MainController controller(client, desktop, client.workstation_dir(),
                                 QFile::encodeName(QApplication::applicationFilePath()).toStdString());
  QApplication::setWindowIcon(ui::icons::IconOf(icon.get()));
  QObject::connect(&controller, &app::MainController::Ended, &app, &QApplication::quit, Qt::QueuedConnection);
  app::Termination termination;
  QObject::connect(&termination, &app::Termination::Requested, &controller, &app::MainController::EndOnSignal);

  // Start-up's boxes come before the window: centred on the screen, owned by none.
  if (const std::optional<int> ended = controller.Start(ArgumentString(QApplication::arguments()))) {
    return *ended;
  }
  desktop.SetOwner(&controller.Form());
  return QApplication::exec();
}
