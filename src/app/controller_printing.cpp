// Printing the message of the mail view, for the Print command and the
// archives dialog's Print button.

#include <QLineEdit>

#include "app/main_controller.h"
#include "print/print_message.h"
#include "session/session.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace app {

void MainController::OnPrintMenu() {
  const ui::MasterFormControls& c = form_->Controls();
  const std::string sender = ui::ToCp1252(c.MailFromField->text());
  const std::string comment = ui::ToCp1252(c.MailCommentField->text());
  const std::string body = ui::BodyToCp1252(c.Text1->toPlainText());
  PrintMessage(sender, comment, body);
}

// A cancelled printer choice or a failed printer ends the command without a
// message; a document that went into a file names it (print/ tells).
void MainController::PrintMessage(std::string_view sender, std::string_view comment, std::string_view body) {
  const print::PrintedMessage message{sender, comment, body};
  print::ChooseAndPrint(desktop_, print::PrintTitle(session::BaseCaption), message,
                        [this] { return print::LocalPrintTime(clock_->Now()); });
}

}  // namespace app
