#pragma once
// The mailbox password: the prompt that guards the mailbox when the window
// comes up, and setting, changing or removing the password. The password is
// kept scrambled in the 20-byte field of the mailbox header, the form the
// mailbox format fixes; it guards the mailbox on the user's own desktop and
// is no network credential. The dialogs live in the window layer: the
// caller runs them modally and hands their buttons to the logic here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "store/mailbox.h"

namespace mail {

inline constexpr int kPasswordAttempts = 3;
inline constexpr std::string_view kPasswordTitle = "MailBox Security Manager";
inline constexpr std::string_view kIncorrectPasswordCaption = "Incorrect Password Please Try Again";
inline constexpr std::string_view kThreeAttemptsText = "3 Incorrect Password Attempts !";
inline constexpr std::string_view kPasswordsDoNotMatchText = "Duplicate Passwords Do Not Match";
inline constexpr std::string_view kInvalidOldPasswordText = "Invalid Password Please Retry.";
inline constexpr std::string_view kPasswordNotSavedText = "The Password Could Not Be Saved.\r\n\r\n";
inline constexpr std::string_view kPasswordNotSavedTrailer = "\r\n\r\nThe old password stays.";

// A typed password as the header stores it: upper case, blank padded or cut
// to 20, scrambled over all 20 bytes.
std::string ScrambledPassword(std::string_view typed);

// The prompt is due when a password is set and the mailbox is not of the
// old format (version 47 or less is never locked).
bool PasswordPromptDue(const store::MailboxHeader& header);

// The logic of the PasswordCheck prompt, one object per showing.
class PasswordPrompt {
 public:
  enum class Step {
    Accepted,    // close the prompt; the window continues
    TryAgain,    // empty PasswordField, show error_caption() in PasswordLabel
    EndProgram,  // end the program at once, saving nothing
  };

  PasswordPrompt(platform::Desktop& desktop, std::string stored_password);

  // PassOk with the text of PasswordField.
  Step Ok(std::string_view typed);
  // PassQuit, Esc, or the prompt closed any other way.
  Step Quit();

  int attempts() const { return attempts_; }
  bool accepted() const { return accepted_; }
  bool ended() const { return ended_; }
  // The caption of PasswordLabel: empty until a wrong attempt.
  const std::string& error_caption() const { return error_caption_; }

 private:
  platform::Desktop& desktop_;
  std::string stored_;
  int attempts_ = 0;
  bool accepted_ = false;
  bool ended_ = false;
  std::string error_caption_;
};

enum class PasswordCheckOutcome { Accepted, EndProgram };

// Shows the prompt modally: `run` opens PasswordCheck, wires its buttons
// to the prompt and returns when the prompt has closed.
using RunPasswordCheck = std::function<void(PasswordPrompt&)>;

// AskMailboxPassword: Accepted only when the right password was entered;
// anything else (Quit, the third wrong attempt, closing) ends the program.
PasswordCheckOutcome AskMailboxPassword(platform::Desktop& desktop, const store::MailboxHeader& header,
                                        const RunPasswordCheck& run);

// The three boxes of PasswordChange.
struct PasswordChangeEntries {
  std::string old_password;  // OldPass
  std::string new_password;  // NewPass1
  std::string repeated;      // NewPass2
};

// The logic of the PasswordChange dialog on the working password.
class PasswordEditor {
 public:
  PasswordEditor(platform::Desktop& desktop, std::string working_password);

  // Label1 and OldPass are shown only when a password is set.
  bool AsksOldPassword() const;
  // PassOk: the three texts are upper-cased in place (the boxes show them
  // so); then the password is set, changed or removed, or a refusal box
  // is shown. The dialog closes afterwards in every case.
  void Ok(PasswordChangeEntries& entries);

  const std::string& WorkingPassword() const { return working_; }
  // Set when Ok checked (true) or unchecked (false) PasswordMenu.
  std::optional<bool> menu_check() const { return menu_check_; }

 private:
  platform::Desktop& desktop_;
  std::string working_;  // WorkingPassword
  std::optional<bool> menu_check_;
};

using RunPasswordChange = std::function<void(PasswordEditor&)>;

enum class PasswordChangeOutcome {
  Unchanged,  // Quit, a refusal, or the same password again: nothing written
  Changed,    // record 1 written and synced
  NotSaved,   // the mailbox refused; the box was shown, the old password stays
};

struct PasswordChangeResult {
  PasswordChangeOutcome outcome = PasswordChangeOutcome::Unchanged;
  // Whether PasswordMenu is to be checked now; unset when the header could
  // not be read.
  std::optional<bool> protected_now;
};

// ChangeMailboxPassword: the PasswordMenu click.
PasswordChangeResult ChangeMailboxPassword(platform::Desktop& desktop, store::Mailbox& mailbox,
                                           const RunPasswordChange& run);

}  // namespace mail
