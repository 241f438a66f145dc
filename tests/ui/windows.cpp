/*
 * Supplies the program's dialogs, and sample contents for them, to code that has to go through
 * them one after another. A caller walks the list, makes a dialog from an entry and hands it to
 * the fill function, which finds out the real type and puts texts in its controls. Both steps come
 * before the dialog is shown, so that it is pictured or measured with its texts in place.
 */
#include "windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <string>
#include <utility>

#include "ui/archives_box.h"
#include "ui/conn_form.h"
#include "ui/mail_file_dialogs.h"
#include "ui/password_change.h"
#include "ui/password_check.h"
#include "ui/prog_info.h"
#include "ui/send_to_box.h"

namespace ui_test {

const std::vector<DialogCase>& AllDialogs() {
  // Built on the first call and kept until the program ends, so the returned reference stays good.
  // The entries hold functions, not dialogs: each call of make gives a fresh dialog that the
  // caller owns.
  static const std::vector<DialogCase> dialogs = {
      {"ConnForm", [] { return std::make_unique<ui::ConnForm>(); }},
      {"PasswordCheck", [] { return std::make_unique<ui::PasswordCheck>(); }},
      {"PasswordChange", [] { return std::make_unique<ui::PasswordChange>(); }},
      {"SaveMailFile", [] { return std::make_unique<ui::SaveMailFile>(); }},
      {"OpenMailFile", [] { return std::make_unique<ui::OpenMailFile>(); }},
      {"ArchivesBox", [] { return std::make_unique<ui::ArchivesBox>(); }},
      {"SendToBox", [] { return std::make_unique<ui::SendToBox>(); }},
      {"ProgInfo", [] { return std::make_unique<ui::ProgInfo>(); }},
  };
  return dialogs;
}

void FillSampleTexts(ui::DesignedDialog& dialog) {
  // The casts are tried in turn and the first that fits decides; a dialog that fits none is left
  // as it was made.
  if (auto* conn = dynamic_cast<ui::ConnForm*>(&dialog)) {
    conn->Load({ui::ConnFormAddresses{"ACCOUNTS_SERVER", "DEADBEEF", "1B1256", "1A2B3C4D", "\\PUBLIC\\Kestrel.HLP"},
                "SUPERVISOR",
                {" 12               09:05:03  03/07/95", " 3               17:45:00  12/31/99"}});
  } else if (auto* check = dynamic_cast<ui::PasswordCheck*>(&dialog)) {
    check->PasswordLabel->setText(QStringLiteral("Incorrect Password Please Try Again"));
  } else if (auto* archives = dynamic_cast<ui::ArchivesBox*>(&dialog)) {
    // Padded as the listing pads: sender to 1500 twips, subject to 3750.
    auto pad = [&](std::string text, int twips) {
      // Adds spaces until the measured width reaches the column, so the result may overshoot by
      // part of a space. A text that is already wide enough comes back unchanged.
      while (archives->DisplayWidthTwips(text) < twips) {
        text += ' ';
      }
      return text;
    };
    for (const auto& [from, subject] :
         {std::pair{"JSMITH", "Lunch on Friday?"}, std::pair{"SUPERVISOR", "Server down at six for backup"}}) {
      const std::string line = pad(from, 1500) + "\t" + pad(subject, 3750) + "\t07-03-1995 09:05";
      archives->List1_1->addItem(QString::fromStdString(line));
    }
  } else if (auto* send = dynamic_cast<ui::SendToBox*>(&dialog)) {
    send->List1->addItems({QStringLiteral("EVERYONE"), QStringLiteral("JSMITH"), QStringLiteral("SUPERVISOR")});
    send->SetFileSpec("[ No Attachments ]");
  } else if (auto* about = dynamic_cast<ui::ProgInfo*>(&dialog)) {
    about->Load({"About Kestrel", "Kestrel v0.57", "Mail for the users of one file server, with no mail server.",
                 "Licensed to JSMITH", "386 Enhanced Mode\nMemory:\nMath Co-processor:", "\n16384 KB Free\nPresent"});
  } else if (auto* files = dynamic_cast<ui::MailFileControls*>(&dialog)) {
    files->Text1->setText(QStringLiteral("LETTER12.NTS"));
    files->List1->addItems({QStringLiteral("LETTER12.NTS"), QStringLiteral("MINUTES.NTS")});
  }
}

}  // namespace ui_test
