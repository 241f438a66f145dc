/*
 * Decides whether a typed password opens the mailbox and carries a password change through to the
 * header. Typed text is scrambled by ScrambledPassword and compared with the stored field, so
 * nothing is ever unscrambled here. PasswordPrompt and PasswordEditor hold the state of one dialog
 * showing, and the Ask and Change functions build them, hand them to the caller's run function and
 * read the result afterwards. The editor works on a copy, so the mailbox is written only once the
 * dialog has closed.
 */
#include "mail/mailbox_password.h"

#include "mail/reading.h"
#include "posix/status.h"
#include "store/scramble.h"
#include "store/version.h"
#include "text/ascii.h"

namespace mail {
namespace {

using platform::Buttons;
using platform::Icon;

// An unset password is kept as plain blanks, not as scrambled blanks. AsksOldPassword and the
// removal in Ok must agree on this form.
const std::string& NoPassword() {
  static const std::string blanks(store::mailbox_layout::PasswordWidth, ' ');
  return blanks;
}

std::string Reason(const store::MailboxResult& result) { return MailboxFailureReason(result); }

}  // namespace

std::string ScrambledPassword(std::string_view typed) {
  // Cut and padded before scrambling, so that "secret" and "SECRET  " give the same field and
  // characters past the width play no part.
  std::string field = text::UpperAscii(typed.substr(0, std::min(typed.size(), store::mailbox_layout::PasswordWidth)));
  field.resize(store::mailbox_layout::PasswordWidth, ' ');
  return store::ScrambleText(field).text;
}

bool PasswordPromptDue(const store::MailboxHeader& header) {
  return header.PasswordSet() && header.MailboxVersion() >= store::OldestReadableVersion;
}

PasswordPrompt::PasswordPrompt(platform::Desktop& desktop, std::string stored_password)
    : desktop_(desktop), stored_(std::move(stored_password)) {}

PasswordPrompt::Step PasswordPrompt::Ok(std::string_view typed) {
  // A settled prompt keeps its answer: further clicks neither count as attempts nor reopen the
  // decision.
  if (accepted_) return Step::Accepted;
  if (ended_) return Step::EndProgram;
  ++attempts_;
  if (ScrambledPassword(typed) == stored_) {
    accepted_ = true;
    return Step::Accepted;
  }
  desktop_.Beep();
  error_caption_ = kIncorrectPasswordCaption;
  // Wrong attempts 1 and 2 return here; the third makes 3 < 3 false and falls through to the
  // closing box.
  if (attempts_ < kPasswordAttempts) return Step::TryAgain;
  desktop_.MessageBox({std::string(kThreeAttemptsText), std::string(kPasswordTitle), Buttons::Ok, Icon::Information});
  ended_ = true;
  return Step::EndProgram;
}

PasswordPrompt::Step PasswordPrompt::Quit() {
  // Closing the dialog after the right password may also arrive as Quit, and must not undo the
  // acceptance.
  if (accepted_) return Step::Accepted;
  ended_ = true;
  return Step::EndProgram;
}

PasswordCheckOutcome AskMailboxPassword(platform::Desktop& desktop, const store::MailboxHeader& header,
                                        const RunPasswordCheck& run) {
  PasswordPrompt prompt(desktop, header.Password());
  if (run) run(prompt);
  // Only the prompt's own flag counts, so an empty run, or one that returns without an answer,
  // ends the program.
  return prompt.accepted() ? PasswordCheckOutcome::Accepted : PasswordCheckOutcome::EndProgram;
}

PasswordEditor::PasswordEditor(platform::Desktop& desktop, std::string working_password)
    : desktop_(desktop), working_(std::move(working_password)) {}

bool PasswordEditor::AsksOldPassword() const { return working_ != NoPassword(); }

void PasswordEditor::Ok(PasswordChangeEntries& entries) {
  entries.old_password = text::UpperAscii(entries.old_password);
  entries.new_password = text::UpperAscii(entries.new_password);
  entries.repeated = text::UpperAscii(entries.repeated);
  // The old password is checked before the new ones are compared, and either refusal returns with
  // working_ and menu_check_ untouched.
  if (AsksOldPassword() && ScrambledPassword(entries.old_password) != working_) {
    desktop_.MessageBox({std::string(kInvalidOldPasswordText), std::string(kPasswordTitle), Buttons::Ok, Icon::None});
    return;
  }
  // Compares the whole texts, so two entries that differ only past the stored width are still
  // refused.
  if (entries.new_password != entries.repeated) {
    desktop_.MessageBox({std::string(kPasswordsDoNotMatchText), std::string(kPasswordTitle), Buttons::Ok, Icon::None});
    return;
  }
  if (entries.new_password.empty()) {
    working_ = NoPassword();
    menu_check_ = false;
  } else {
    working_ = ScrambledPassword(entries.repeated);
    menu_check_ = true;
  }
}

PasswordChangeResult ChangeMailboxPassword(platform::Desktop& desktop, store::Mailbox& mailbox,
                                           const RunPasswordChange& run) {
  PasswordChangeResult result;
  store::MailboxHeader header;
  if (const store::MailboxResult read = mailbox.ReadHeader(header); !read) {
    desktop.MessageBox({std::string(kPasswordNotSavedText) + Reason(read) + std::string(kPasswordNotSavedTrailer),
                        std::string(kPasswordTitle), Buttons::Ok, Icon::Exclamation});
    result.outcome = PasswordChangeOutcome::NotSaved;
    return result;
  }
  // Set before the dialog runs, so an unchanged or failed change still reports the state the
  // mailbox had.
  result.protected_now = header.PasswordSet();
  PasswordEditor editor(desktop, header.Password());
  if (run) run(editor);
  // One comparison covers quitting, a refusal and re-entering the same password, as each leaves
  // the working copy equal to the header's.
  if (editor.WorkingPassword() == header.Password()) return result;

  // Changes go into a copy because the untouched header is needed to restore the record if the
  // write fails.
  store::MailboxHeader changed = header;
  changed.SetPassword(editor.WorkingPassword());
  if (const store::MailboxResult written = mailbox.WriteHeader(changed); !written) {
    // The write or its sync failed: put the old record back, so that what
    // the file holds matches what the user is told.
    (void)mailbox.WriteHeader(header);
    desktop.MessageBox({std::string(kPasswordNotSavedText) + Reason(written) + std::string(kPasswordNotSavedTrailer),
                        std::string(kPasswordTitle), Buttons::Ok, Icon::Exclamation});
    result.outcome = PasswordChangeOutcome::NotSaved;
    return result;
  }
  result.outcome = PasswordChangeOutcome::Changed;
  result.protected_now = changed.PasswordSet();
  return result;
}

}  // namespace mail
