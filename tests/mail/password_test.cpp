/*
 * Follows a mailbox password through its scrambled form, the prompt that asks for it and the
 * editor that changes it. The dialogs are played by lambdas: each receives the prompt or editor
 * and may call Ok or Quit, and one that returns without doing either stands for a closed window.
 * The change tests look at the password bytes in the mailbox file itself, so a result that was
 * reported but never written would fail.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "fixture.h"
#include "mail/mailbox_password.h"
#include "posix/fault.h"
#include "scripted_desktop.h"
#include "store/mailbox.h"
#include "store/scramble.h"

namespace mail {
namespace {

using mail_testing::ReadFile;
using mail_testing::TempDir;
using platform::Answer;
using Step = PasswordPrompt::Step;

// What the password field holds when no password is set: plain blanks, as wide as a scrambled
// password.
const std::string kBlanks(20, ' ');

TEST(ScrambledPassword, IgnoresCaseAndTrailingBlanksAndCutsAtTwenty) {
  EXPECT_EQ(ScrambledPassword("secret"), ScrambledPassword("SECRET"));
  EXPECT_EQ(ScrambledPassword("Secret   "), ScrambledPassword("secret"));
  // 23 characters against 20: the trailing xyz is cut off and the case ignored, which leaves
  // twenty capital A's on both sides.
  EXPECT_EQ(ScrambledPassword(std::string(20, 'a') + "xyz"), ScrambledPassword(std::string(20, 'A')));
  EXPECT_NE(ScrambledPassword("secret"), ScrambledPassword("secret1"));
  EXPECT_NE(ScrambledPassword(" secret"), ScrambledPassword("secret"));
  // Stored scrambled, never as typed; unscrambling with the derived key gives it back.
  const std::string stored = ScrambledPassword("pass");
  ASSERT_EQ(stored.size(), 20u);
  EXPECT_EQ(stored.find("PASS"), std::string::npos);
  // The text is upper-cased and padded to the full width before scrambling: 4 letters and 16
  // blanks make 20. Trailing blanks in an entry therefore make no difference, while a leading one
  // does.
  EXPECT_EQ(stored, store::ScrambleText("PASS" + std::string(16, ' ')).text);
}

TEST(PasswordPromptDue, OnlyForASetPasswordOnACurrentMailbox) {
  store::MailboxHeader header = store::FreshMailboxHeader("1A2B", 0x1A2B);
  EXPECT_FALSE(PasswordPromptDue(header));
  header.SetPassword(ScrambledPassword("pw"));
  EXPECT_TRUE(PasswordPromptDue(header));
  // Version 48 still prompts and 47 does not, although the password stays set throughout, so the
  // version decides here.
  header.SetMailboxVersion(48);
  EXPECT_TRUE(PasswordPromptDue(header));
  header.SetMailboxVersion(47);
  EXPECT_FALSE(PasswordPromptDue(header));
}

TEST(PasswordPrompt, TheRightPasswordOnTheThirdAttemptOpens) {
  testing_support::ScriptedDesktop desktop;
  PasswordPrompt prompt(desktop, ScrambledPassword("Open Sesame"));
  EXPECT_EQ(prompt.error_caption(), "");
  EXPECT_EQ(prompt.Ok("wrong"), Step::TryAgain);
  EXPECT_EQ(prompt.error_caption(), "Incorrect Password Please Try Again");
  // An empty entry is an attempt like any other. With the wrong one before it and the right one
  // after it the count reaches 3, but only the two failures beep.
  EXPECT_EQ(prompt.Ok(""), Step::TryAgain);
  EXPECT_EQ(prompt.Ok("open sesame  "), Step::Accepted);
  EXPECT_EQ(prompt.attempts(), 3);
  EXPECT_EQ(desktop.beeps(), 2);
  EXPECT_TRUE(desktop.boxes().empty());
}

// The limit is applied after an entry has been judged, so a right third entry still opens, as
// above, and only a wrong one returns EndProgram. That third failure adds one beep, not one for
// the entry and another for the box.
TEST(PasswordPrompt, ThreeWrongAttemptsEndTheProgramAfterTheBox) {
  testing_support::ScriptedDesktop desktop;
  desktop.ExpectBox(Answer::Ok);
  store::MailboxHeader header = store::FreshMailboxHeader("1A2B", 0x1A2B);
  header.SetPassword(ScrambledPassword("pw"));
  const PasswordCheckOutcome outcome = AskMailboxPassword(desktop, header, [](PasswordPrompt& prompt) {
    EXPECT_EQ(prompt.Ok("a"), Step::TryAgain);
    EXPECT_EQ(prompt.Ok("b"), Step::TryAgain);
    EXPECT_EQ(prompt.Ok("c"), Step::EndProgram);
  });
  EXPECT_EQ(outcome, PasswordCheckOutcome::EndProgram);
  ASSERT_EQ(desktop.boxes().size(), 1u);
  EXPECT_EQ(desktop.boxes()[0].box.text, "3 Incorrect Password Attempts !");
  EXPECT_EQ(desktop.boxes()[0].box.title, "MailBox Security Manager");
  EXPECT_EQ(desktop.boxes()[0].box.icon, platform::Icon::Information);
  EXPECT_EQ(desktop.beeps(), 3);
}

TEST(PasswordPrompt, QuitOrClosingEndsTheProgramWithoutABox) {
  testing_support::ScriptedDesktop desktop;
  store::MailboxHeader header = store::FreshMailboxHeader("1A2B", 0x1A2B);
  header.SetPassword(ScrambledPassword("pw"));
  EXPECT_EQ(AskMailboxPassword(desktop, header, [](PasswordPrompt& prompt) { prompt.Quit(); }),
            PasswordCheckOutcome::EndProgram);
  // The lambda does nothing, as when the window is closed. The outcome is EndProgram unless an
  // entry was accepted.
  EXPECT_EQ(AskMailboxPassword(desktop, header, [](PasswordPrompt&) {}), PasswordCheckOutcome::EndProgram);
  EXPECT_EQ(AskMailboxPassword(desktop, header, [](PasswordPrompt& prompt) { prompt.Ok("PW"); }),
            PasswordCheckOutcome::Accepted);
  EXPECT_TRUE(desktop.boxes().empty());
}

class PasswordChangeTest : public testing::Test {
 protected:
  // The directory starts out empty, so opening the mailbox also creates the file 1A2B.BOX that
  // StoredField reads.
  void SetUp() override { ASSERT_TRUE(store::Mailbox::OpenMailbox(dir_.path(), "1A2B", mailbox_)); }

  // The password field as the file holds it.
  std::string StoredField() const { return ReadFile(dir_ / "1A2B.BOX").substr(95, 20); }

  // The old-password box shows exactly when a password is stored.
  PasswordChangeResult Change(PasswordChangeEntries entries) {
    return ChangeMailboxPassword(desktop_, mailbox_, [&](PasswordEditor& editor) {
      // Checked before Ok, because Ok may rewrite the stored field that the expectation is based
      // on.
      EXPECT_EQ(editor.AsksOldPassword(), StoredField() != kBlanks);
      editor.Ok(entries);
    });
  }

  // Members are destroyed in reverse order, so the mailbox goes before its directory is removed.
  // Declaring dir_ later would turn that round.
  TempDir dir_;
  store::Mailbox mailbox_;
  testing_support::ScriptedDesktop desktop_;
};

TEST_F(PasswordChangeTest, SetChangeAndRemove) {
  // The entries are the old password, the new one and its repetition. With no password set the old
  // one stays empty, and the repetition may differ in case.
  PasswordChangeResult result = Change({"", "first", "FIRST"});
  EXPECT_EQ(result.outcome, PasswordChangeOutcome::Changed);
  EXPECT_EQ(result.protected_now, true);
  EXPECT_EQ(StoredField(), ScrambledPassword("FIRST"));

  result = Change({"First", "second", "second"});
  EXPECT_EQ(result.outcome, PasswordChangeOutcome::Changed);
  EXPECT_EQ(StoredField(), ScrambledPassword("second"));

  // Two empty new entries remove the password. The field then holds plain blanks, not scrambled
  // ones.
  result = Change({"SECOND", "", ""});
  EXPECT_EQ(result.outcome, PasswordChangeOutcome::Changed);
  EXPECT_EQ(result.protected_now, false);
  EXPECT_EQ(StoredField(), kBlanks);
  EXPECT_TRUE(desktop_.boxes().empty());

  // A password of blanks is a password: stored scrambled, opened by an empty entry.
  result = Change({"", "   ", "   "});
  EXPECT_EQ(result.protected_now, true);
  // Three blanks are padded to twenty and scrambled, which gives something other than the plain
  // blanks of an unset password. An empty entry is padded to the same twenty, so it matches.
  EXPECT_NE(StoredField(), kBlanks);
  store::MailboxHeader header;
  ASSERT_TRUE(mailbox_.ReadHeader(header));
  EXPECT_EQ(AskMailboxPassword(desktop_, header, [](PasswordPrompt& prompt) { prompt.Ok(""); }),
            PasswordCheckOutcome::Accepted);
}

TEST_F(PasswordChangeTest, RefusalsChangeNothing) {
  ASSERT_EQ(Change({"", "kept", "kept"}).outcome, PasswordChangeOutcome::Changed);
  struct Case {
    PasswordChangeEntries entries;
    std::string box;
  };
  // The old password is checked first: the last row would otherwise count as a removal, since both
  // new entries are empty. In the second row the digit makes the difference, not the capital W.
  const Case cases[] = {
      {{"wrong", "new", "new"}, "Invalid Password Please Retry."},
      {{"kept", "new", "neW2"}, "Duplicate Passwords Do Not Match"},
      {{"", "", ""}, "Invalid Password Please Retry."},
  };
  for (const Case& c : cases) {
    desktop_.ExpectBox(Answer::Ok);
    const PasswordChangeResult result = Change(c.entries);
    EXPECT_EQ(result.outcome, PasswordChangeOutcome::Unchanged) << c.box;
    EXPECT_EQ(result.protected_now, true);
    // The desktop keeps the boxes of earlier rows, so the newest is the last one.
    EXPECT_EQ(desktop_.boxes().back().box.text, c.box);
    EXPECT_EQ(desktop_.boxes().back().box.title, "MailBox Security Manager");
    EXPECT_EQ(desktop_.boxes().back().box.icon, platform::Icon::None);
    EXPECT_EQ(StoredField(), ScrambledPassword("kept"));
  }
  // Quit leaves it too.
  EXPECT_EQ(ChangeMailboxPassword(desktop_, mailbox_, [](PasswordEditor&) {}).outcome,
            PasswordChangeOutcome::Unchanged);
  EXPECT_EQ(StoredField(), ScrambledPassword("kept"));
}

TEST_F(PasswordChangeTest, AFailedWriteOrSyncKeepsTheOldPassword) {
  ASSERT_EQ(Change({"", "old", "old"}).outcome, PasswordChangeOutcome::Changed);
  // A failing Write stops the change at once, while a failing Fsync lets the new bytes be written
  // first; in both cases the file must show the old password afterwards. The second pass enters
  // old again, so it also depends on the first having left that password in force.
  for (const posix::Op failing : {posix::Op::Write, posix::Op::Fsync}) {
    const posix::ScopedFault fault([failing](posix::Op op) { return op == failing ? EIO : 0; });
    desktop_.ExpectBox(Answer::Ok);
    const PasswordChangeResult result = Change({"old", "new", "new"});
    EXPECT_EQ(result.outcome, PasswordChangeOutcome::NotSaved);
    EXPECT_EQ(result.protected_now, true);
    EXPECT_EQ(StoredField(), ScrambledPassword("old"));
    const platform::MessageBoxSpec& box = desktop_.boxes().back().box;
    EXPECT_EQ(box.title, "MailBox Security Manager");
    EXPECT_NE(box.text.find("Input/output error"), std::string::npos) << box.text;
  }
}

}  // namespace
}  // namespace mail
