// The Information and About commands: the connection information window
// and the about box, each filled when it loads and shown modally.

#include <QLabel>
#include <QListWidget>

#include "app/main_controller.h"
#include "platform/system_facts.h"
#include "session/connection_info.h"
#include "session/session.h"
#include "store/version.h"
#include "ui/conn_form.h"
#include "ui/prog_info.h"
#include "ui/text.h"

namespace app {
namespace {

constexpr char kAboutMaker[] = "Corvane";
constexpr char kAboutLine[] = "Mail without a mail server";

QString View(std::string_view text) { return ui::FromCp1252(text); }

}  // namespace

void MainController::ShowConnectionInfo() {
  if (!session_) {
    return;
  }
  ui::ConnForm box(form_.get());
  ui::CentreOnScreen(box, desktop_.ScreenSizeTwips());
  const session::ConnectionInfo info = session::GatherConnectionInfo(
      session_->identity.client,
      {session_->options.PreferredServer, session_->identity.OwnObjectId, session_->HelpDir, session::HelpFileName});
  for (const std::string& error : info.errors) {
    platform::MessageBoxSpec spec;
    spec.text = error;
    spec.title = session::kConnectionInfoErrorTitle;
    desktop_.MessageBox(spec);
  }
  if (info.addresses) {
    box.ServerLabel->setText(View(info.addresses->ServerLabel));
    box.NetworkLabel->setText(View(info.addresses->NetworkLabel));
    box.NodeLabel->setText(View(info.addresses->NodeLabel));
    box.UserObjectId->setText(View(info.addresses->UserObjectId));
    box.HelpLabel->setText(View(info.addresses->HelpLabel));
  }
  if (info.UserLabel) {
    box.UserLabel->setText(View(*info.UserLabel));
  }
  for (const std::string& line : info.connList) {
    box.connList->addItem(View(line));
  }
  connect(&box, &ui::DesignedDialog::HelpRequested, this, &MainController::ShowHelp);
  desktop_.RunModal(box);
}

void MainController::ShowAbout() {
  ui::ProgInfo box(form_.get());
  box.setWindowTitle(QStringLiteral("About ") + View(session::BaseCaption));
  box.Label1->setText(View(session::BaseCaption) + QLatin1Char(' ') + View(store::VersionLabel));
  box.Label2->setText(QString::fromLatin1(kAboutMaker));
  box.Label3->setText(QString::fromLatin1(kAboutLine));
  ui::CentreOnScreen(box, desktop_.ScreenSizeTwips());
  const platform::AboutColumns columns = platform::AboutBoxColumns(platform::ReadSystemFacts());
  box.Info->setText(QString::fromStdString(columns.info));
  box.InfoValues->setText(QString::fromStdString(columns.info_values));
  connect(&box, &ui::DesignedDialog::HelpRequested, this, &MainController::ShowHelp);
  desktop_.RunModal(box);
}

}  // namespace app
