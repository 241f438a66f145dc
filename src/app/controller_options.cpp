// The menu commands without a Part of their own: the Edit menu on the body,
// Network Printers, and the connections of every remaining item and timer.
// The option items (Confirm Exit, Mail Box Sound, Start Minimized, Stay On
// Top) are checkable actions: a click inverts its option and no other, and
// the check mark is drawn from the option.

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <utility>

#include "app/main_controller.h"
#include "session/session.h"
#include "ui/widgets.h"

namespace app {
namespace {

constexpr int kBlinkMilliseconds = 500;

constexpr int kCutItem = 0;
constexpr int kCopyItem = 1;
constexpr int kPasteItem = 2;
constexpr int kDeleteItem = 3;

// The companion program: raised by this title, started by this command.
constexpr char kCompanionFrontTitle[] = "Corvane Linkward";
constexpr char kCompanionCommand[] = "Linkwd /QZ";
constexpr char kCompanionGoneText[] = "Linkward has been terminated !\r\n\r\nKestrel will attempt a restart.";

}  // namespace

void MainController::ConnectOptionsCommands() {
  const ui::MenuTree& m = form_->Menus();
  connect(m.EditMenu, &QMenu::aboutToShow, this, &MainController::OnEditMenuShown);
  for (int item = 0; item < static_cast<int>(m.EditItem.size()); ++item) {
    connect(m.EditItem[item], &QAction::triggered, this, [this, item] { OnEditItem(item); });
  }
  connect(m.NetPrnMenu, &QAction::triggered, this, &MainController::OnNetPrnMenu);
  connect(m.PrintMenu, &QAction::triggered, this, &MainController::OnPrintMenu);
  connect(m.Info, &QAction::triggered, this, &MainController::ShowConnectionInfo);
  connect(m.About, &QAction::triggered, this, &MainController::ShowAbout);
  // An option item's click inverts its option, and the check mark shows it.
  using OptionItem = std::pair<QAction*, bool settings::Options::*>;
  for (const OptionItem& item : {OptionItem{m.ConfExitMenu, &settings::Options::ConfExitMenu},
                                 OptionItem{m.PlayWavMenu, &settings::Options::PlayWavMenu},
                                 OptionItem{m.StartMinMenu, &settings::Options::StartMinMenu},
                                 OptionItem{m.OnTopMenu, &settings::Options::OnTopMenu}}) {
    QAction* action = item.first;
    bool settings::Options::*option = item.second;
    connect(action, &QAction::triggered, this, [this, action, option] {
      if (session_) {
        session_->options.*option = !(session_->options.*option);
        action->setChecked(session_->options.*option);
      }
    });
  }

  blink_timer_.setObjectName(QStringLiteral("Timer2"));
  blink_timer_.setInterval(kBlinkMilliseconds);
  connect(&blink_timer_, &QTimer::timeout, this, &MainController::OnBlinkTick);
}

// Cut, Copy and Delete need a selection in the body; Paste keeps its state.
void MainController::OnEditMenuShown() {
  const ui::MenuTree& m = form_->Menus();
  const bool selection = form_->Controls().Text1->textCursor().hasSelection();
  for (int item : {kCutItem, kCopyItem, kDeleteItem}) {
    m.EditItem[item]->setEnabled(selection);
  }
}

// On the body whichever control has the focus, through the box's own
// commands: a received message is read-only there, so Cut, Paste and Delete
// leave it as it is.
void MainController::OnEditItem(int item) {
  QPlainTextEdit& body = *form_->Controls().Text1;
  switch (item) {
    case kCutItem:
      body.cut();
      break;
    case kCopyItem:
      body.copy();
      break;
    case kPasteItem:
      body.paste();
      break;
    case kDeleteItem:
      if (!body.isReadOnly()) {
        body.textCursor().removeSelectedText();
      }
      break;
    default:
      break;
  }
}

void MainController::OnNetPrnMenu() {
  if (desktop_.FindWindow(std::string(session::kCompanionTitle))) {
    desktop_.BringWindowToFront(kCompanionFrontTitle);
    return;
  }
  platform::MessageBoxSpec box;
  box.text = kCompanionGoneText;
  box.title = std::string(session::AppTitle);
  box.buttons = platform::Buttons::OkCancel;
  box.icon = platform::Icon::Information;
  if (desktop_.MessageBox(box) == platform::Answer::Cancel) {
    return;
  }
  // Not confirmed: when it does not start, the next click asks again.
  desktop_.StartProgram(kCompanionCommand);
}

}  // namespace app
