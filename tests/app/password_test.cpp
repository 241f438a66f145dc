// The mailbox password in the real window: the prompt on the first display
// and on every restore, its three attempts and Quit, and Password Protect
// setting, refusing, changing and removing it.

#include <QAction>

#include "mail/mailbox_password.h"
#include "window_fixture.h"
#include "store/record_file.h"
#include "ui/password_change.h"
#include "ui/password_check.h"

namespace reading_test {
namespace {

// Drives BOB's program against a real mailbox file and checks both sides of the password: what the
// window does and what header record 1 holds. A test that needs a password from the start writes
// it before the program runs. It then queues the expected dialogs and boxes on the scripted
// desktop, and only after that triggers the display, restore or menu command that raises them. A
// dialog that finds nothing queued fails the test, so this order matters, and Exhausted()
// afterwards shows that the queued ones did come.
class PasswordTest : public ReadingWindowTest {
 protected:
  // Sets the stored password field of BOB's mailbox (before his program runs).
  void StorePassword(const std::string& field, std::int16_t version = 57) {
    {
      // Makes sure the mailbox can be opened; the inner scope ends this Mailbox before the same
      // file is opened again as plain records for writing. A failed ASSERT returns from this
      // helper alone, so the test calling it still runs on.
      store::Mailbox mailbox;
      ASSERT_TRUE(store::Mailbox::OpenMailbox(BobDir(), text::HexId(bob_), mailbox));
    }
    store::RecordFile file = store::RecordFile::Open(BobMailbox(), store::OpenMode::ReadWrite);
    store::MailboxHeader header;
    ASSERT_EQ(file.ReadRecord(1, header.bytes), store::IoStatus::Ok);
    header.SetPassword(field);
    header.SetMailboxVersion(version);
    ASSERT_EQ(file.WriteRecord(1, header.bytes), store::IoStatus::Ok);
  }

  // Returns the raw field, so callers compare it with a scrambled password or with kNoPassword,
  // not with typed text. The checks are EXPECT because gtest's ASSERT cannot be used in a function
  // that returns a value.
  std::string StoredPassword() {
    store::Mailbox mailbox;
    EXPECT_TRUE(store::Mailbox::OpenForReading(BobMailbox(), text::HexId(bob_), mailbox));
    store::MailboxHeader header;
    EXPECT_TRUE(mailbox.ReadHeader(header));
    return header.Password();
  }

  // The prompt answered with each text in turn (PassOk after each).
  static void ExpectPrompt(testing_support::ScriptedDesktop& desktop, std::vector<std::string> typed,
                           std::vector<QString>* labels = nullptr) {
    // The handler runs later, when the prompt opens: it owns its texts, but labels is a bare
    // pointer and must outlive the prompt. The label has to start empty, so no message carries
    // over from an earlier prompt.
    desktop.ExpectDialog("PasswordCheck", [typed = std::move(typed), labels](platform::ModalDialog& dialog) {
      ui::PasswordCheck& check = As<ui::PasswordCheck>(dialog);
      EXPECT_TRUE(check.PasswordLabel->text().isEmpty());
      for (const std::string& text : typed) {
        check.PasswordField->setText(QString::fromStdString(text));
        check.PassOk->click();
        if (labels != nullptr) labels->push_back(check.PasswordLabel->text());
      }
      return 0;
    });
  }

  // Password Protect with the three boxes filled.
  static void ChangeTo(Program& program, const std::string& old_password, const std::string& new1,
                       const std::string& new2, bool* asks_old = nullptr) {
    // Copies the strings into the handler; asks_old is written through its pointer while the
    // dialog is up. The trigger below returns after the dialog is done, so callers can read it at
    // once.
    program.desktop.ExpectDialog("PasswordChange", [=](platform::ModalDialog& dialog) {
      ui::PasswordChange& change = As<ui::PasswordChange>(dialog);
      // isHidden() tells whether the box itself was hidden, whether or not the dialog is on
      // screen.
      if (asks_old != nullptr) *asks_old = !change.OldPass->isHidden();
      change.OldPass->setText(QString::fromStdString(old_password));
      change.NewPass1->setText(QString::fromStdString(new1));
      change.NewPass2->setText(QString::fromStdString(new2));
      change.PassOk->click();
      return 0;
    });
    program.menus().PasswordMenu->trigger();
    EXPECT_TRUE(program.desktop.Exhausted());
  }
};

// The field of a mailbox without a password: twenty blanks, not an empty string. Removing a
// password must write this value back.
const std::string kNoPassword(20, ' ');

TEST_F(PasswordTest, APasswordIsAskedAtTheFirstDisplayAndOnEveryRestore) {
  StorePassword(mail::ScrambledPassword("Secret"));
  auto bob = Make();
  testing_support::ScriptedDesktop* desktop = &bob->desktop;
  // Any case and trailing blanks; a right answer at the third attempt opens.
  std::vector<QString> labels;
  // Queued between Make and Run because the prompt comes up during Run.
  ExpectPrompt(*desktop, {"wrong", "nope", "secret  "}, &labels);
  Run(*bob);
  EXPECT_TRUE(desktop->Exhausted());
  // The last entry is compared with itself, so this fixes the first two texts and the count of
  // three, but not what the label shows after the right answer.
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Incorrect Password Please Try Again"),
                                          QStringLiteral("Incorrect Password Please Try Again"), labels.back()}));
  // One beep for each of the two wrong answers, none for the right one.
  EXPECT_EQ(desktop->beeps(), 2);
  EXPECT_FALSE(bob->Ended());
  EXPECT_TRUE(bob->menus().PasswordMenu->isChecked());
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kCompactHelpContext);

  // Minimising locks; restoring asks again.
  bob->form().showMinimized();
  Settle();
  EXPECT_TRUE(desktop->Exhausted());
  ExpectPrompt(*desktop, {"SECRET"});
  bob->form().showNormal();
  Settle();
  EXPECT_TRUE(desktop->Exhausted());
  EXPECT_FALSE(bob->Ended());
  // Other resizes ask nothing: to the mail view and back.
  bob->menus().NewMailMenu->trigger();
  Settle();
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kMailViewHelpContext);
  bob->controls().CloseEditButton->click();
  Settle();
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kCompactHelpContext);
  EXPECT_TRUE(desktop->Exhausted());
  bob->c().EndWithoutQuestion();
}

TEST_F(PasswordTest, StartedMinimisedThePromptWaitsForTheFirstRestore) {
  StorePassword(mail::ScrambledPassword("Secret"));
  WriteFile(settings::SettingsFile(server_.Workstation("B")).string(), "[Kestrel]\r\nStartMinimised=1\r\n");
  auto bob = Start();  // no prompt while minimised
  ASSERT_TRUE(bob->form().isMinimized());
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kMinimisedHelpContext);
  ExpectPrompt(bob->desktop, {"secret"});
  bob->form().showNormal();
  Settle();
  EXPECT_TRUE(bob->desktop.Exhausted());
  EXPECT_TRUE(bob->menus().PasswordMenu->isChecked());
  EXPECT_EQ(bob->form().WindowHelpContext(), ui::kCompactHelpContext);
  bob->c().EndWithoutQuestion();
}

TEST_F(PasswordTest, TheThirdWrongAnswerOrQuitEndsTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> typed;
    bool quit;
    Strings boxes;
  };
  const Case cases[] = {
      {"three wrong", {"a", "b", "c"}, false, {"3 Incorrect Password Attempts !"}},
      {"quit", {}, true, {}},
      {"closed", {"a"}, false, {}},  // the prompt closed by the window system
  };
  StorePassword(mail::ScrambledPassword("Secret"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings_before = ReadFile(settings::SettingsFile(server_.Workstation("B")));
    auto bob = Make();
    // Captures by reference, which holds because the handler runs inside Run below, while bob and
    // c of this pass still exist.
    bob->desktop.ExpectDialog("PasswordCheck", [&](platform::ModalDialog& dialog) {
      ui::PasswordCheck& check = As<ui::PasswordCheck>(dialog);
      for (const std::string& text : c.typed) {
        // The box comes up inside the third click, so its answer must be queued before it. The
        // "closed" case clicks once and returns with no accepted answer, and must end the program
        // as Quit does.
        if (text == "c") bob->desktop.ExpectBox(Answer::Ok);
        check.PasswordField->setText(QString::fromStdString(text));
        check.PassOk->click();
      }
      if (c.quit) check.PassQuit->click();
      return 0;
    });
    Run(*bob);
    EXPECT_TRUE(bob->desktop.Exhausted());
    EXPECT_TRUE(bob->Ended());
    EXPECT_FALSE(bob->form().isVisible());
    // Comparing the whole list also catches a box too many: the quit and closed cases must show
    // none.
    std::vector<std::string> texts;
    for (const auto& shown : bob->desktop.boxes()) texts.push_back(shown.box.text);
    EXPECT_EQ(texts, c.boxes);
    if (!c.boxes.empty()) {
      EXPECT_EQ(bob->desktop.boxes()[0].box.title, "MailBox Security Manager");
      EXPECT_EQ(bob->desktop.boxes()[0].box.icon, platform::Icon::Information);
    }
    // Nothing saved on the way out.
    EXPECT_EQ(ReadFile(settings::SettingsFile(server_.Workstation("B"))), settings_before);
  }
}

TEST_F(PasswordTest, NoPromptWithoutAPasswordOrOnAnOldMailbox) {
  for (const std::int16_t version : {std::int16_t{57}, std::int16_t{47}}) {
    // The first pass has version 57 with a blank field, the second version 47 with a real
    // password; the second shows that the version alone can switch the prompt and the check mark
    // off.
    StorePassword(version == 57 ? kNoPassword : mail::ScrambledPassword("Secret"), version);
    auto bob = Start();  // a prompt nobody expected fails the test
    EXPECT_FALSE(bob->menus().PasswordMenu->isChecked());
    bob->form().showMinimized();
    Settle();
    bob->form().showNormal();
    Settle();
    EXPECT_FALSE(bob->Ended());
    bob->c().EndWithoutQuestion();
  }
}

TEST_F(PasswordTest, PasswordProtectSetsRefusesChangesAndRemovesThePassword) {
  auto bob = Start();
  QAction& menu = *bob->menus().PasswordMenu;

  // Starts as true so that the false below can only come from the dialog's handler.
  bool asks_old = true;
  ChangeTo(*bob, "", "secret", "secret", &asks_old);
  EXPECT_FALSE(asks_old);
  // Typed in lower case, yet the stored field equals the scrambled capitals.
  EXPECT_EQ(StoredPassword(), mail::ScrambledPassword("SECRET"));
  EXPECT_TRUE(menu.isChecked());

  // The refusals write nothing and keep the check mark.
  bob->desktop.ExpectBox(Answer::Ok);
  // Wrong old password with matching new ones; the next call has the right old one and differing
  // new ones, so each refusal has a single cause.
  ChangeTo(*bob, "guess", "other", "other", &asks_old);
  EXPECT_TRUE(asks_old);
  bob->desktop.ExpectBox(Answer::Ok);
  ChangeTo(*bob, "Secret", "one", "two");
  // Boxes add up over the whole run, in order; the count is asserted before the list is indexed.
  ASSERT_EQ(bob->desktop.boxes().size(), 2u);
  EXPECT_EQ(bob->desktop.boxes()[0].box.text, "Invalid Password Please Retry.");
  EXPECT_EQ(bob->desktop.boxes()[1].box.text, "Duplicate Passwords Do Not Match");
  EXPECT_EQ(bob->desktop.boxes()[1].box.title, "MailBox Security Manager");
  EXPECT_EQ(StoredPassword(), mail::ScrambledPassword("SECRET"));
  EXPECT_TRUE(menu.isChecked());

  // Quit changes nothing either.
  bob->desktop.ExpectDialog("PasswordChange", [](platform::ModalDialog& dialog) {
    As<ui::PasswordChange>(dialog).PassQuit->click();
    return 0;
  });
  menu.trigger();
  EXPECT_TRUE(menu.isChecked());

  // The old password passes with a trailing blank, and two empty new boxes mean removal.
  ChangeTo(*bob, "secret ", "", "");
  EXPECT_EQ(StoredPassword(), kNoPassword);
  EXPECT_FALSE(menu.isChecked());
  // Removed: the next restore asks nothing.
  bob->form().showMinimized();
  Settle();
  bob->form().showNormal();
  Settle();
  EXPECT_FALSE(bob->Ended());

  // Set again, the next restore asks for the new one.
  ChangeTo(*bob, "", "new", "new");
  bob->form().showMinimized();
  Settle();
  ExpectPrompt(bob->desktop, {"NEW"});
  bob->form().showNormal();
  Settle();
  EXPECT_TRUE(bob->desktop.Exhausted());
  bob->c().EndWithoutQuestion();
}

}  // namespace
}  // namespace reading_test
