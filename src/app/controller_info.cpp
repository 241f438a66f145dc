// The Information and About commands: the connection information window
// and the about box, each filled when it loads and shown modally.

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

}  // namespace

// Needs an open session; without one the command does nothing. Errors from the gathering don't end
// it: the window still opens with whatever could be collected.
void MainController::ShowConnectionInfo() {
  if (!session_) {
    return;
  }
  const session::ConnectionInfo info = session::GatherConnectionInfo(
      session_->identity.client,
      {session_->options.PreferredServer, session_->identity.OwnObjectId, session_->HelpDir, session::HelpFileName});
  // Each error gets a message box of its own, in list order, before the window is built; two
  // errors mean two boxes, then the window.
  for (const std::string& error : info.errors) {
    platform::MessageBoxSpec spec;
    spec.text = error;
    spec.title = session::kConnectionInfoErrorTitle;
    desktop_.MessageBox(spec);
  }
  ui::ConnFormContent content;
  // Without addresses the content keeps its default for them, while the user label and the
  // connection list are filled either way.
  if (info.addresses) {
    const session::ConnectionInfo::Addresses& a = *info.addresses;
    content.addresses = ui::ConnFormAddresses{a.ServerLabel, a.NetworkLabel, a.NodeLabel, a.UserObjectId, a.HelpLabel};
  }
  content.UserLabel = info.UserLabel;
  content.connList = info.connList;
  ui::ConnForm box(form_.get());
  box.Load(content);
  // Connected before Run, which shows the box modally; a later connection would miss help requests
  // made while it is open.
  connect(&box, &ui::DesignedDialog::HelpRequested, this, &MainController::ShowHelp);
  box.Run(desktop_);
}

// Works without a session, though its help request then does nothing, since ShowHelp checks for
// one.
void MainController::ShowAbout() {
  const platform::AboutColumns columns = platform::AboutBoxColumns(platform::ReadSystemFacts());
  const std::string name(session::BaseCaption);
  ui::ProgInfo box(form_.get());
  box.Load({"About " + name, name + " " + std::string(store::VersionLabel), kAboutMaker, kAboutLine, columns.info,
            columns.info_values});
  connect(&box, &ui::DesignedDialog::HelpRequested, this, &MainController::ShowHelp);
  box.Run(desktop_);
}

}  // namespace app
