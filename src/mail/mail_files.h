#pragma once
// Mail files: messages the user keeps under a name of his own in MailDir
// (extension .NTS, the mail message file format). The name rules, the
// listing both file dialogs show, and what their buttons do, without the
// dialogs themselves: the window binds its controls to these.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace store {
struct CurrentMessage;
struct ReadMailResult;
}  // namespace store

namespace mail {

inline constexpr std::string_view kMailFileExtension = ".nts";
inline constexpr std::string_view kMailFilePattern = "*.nts";

inline constexpr std::string_view kOpenMailFileCaption = "Open Mail File";
inline constexpr std::string_view kSaveMailFileCaption = "Save Mail As";

// The Open dialog's box for a name it does not list: the typed name, then these.
inline constexpr std::string_view kCannotFindFileText =
    "\r\nCannot Find This File.\r\n\r\nPlease Verify Given Filename.";
inline constexpr std::string_view kCannotFindFileTitle = "Error !";
// Delete File's question: this, CR LF, the name.
inline constexpr std::string_view kDeleteQuestionText = "Are You Sure You Want To Delete";
inline constexpr std::string_view kDeleteQuestionTitle = "Delete File !";

// IsValidMailFileName: trims name in place and, when it holds no ".",
// appends extension. True when the name is a mail file name (characters
// 33 to 126 except "/\ *?!|:;", at most one "." with at most three
// characters after it, at most 8 characters without a ".") containing the
// extension regardless of case; an empty extension is in every name.
bool IsValidMailFileName(std::string& name, std::string_view extension);

// The file-name boxes of both dialogs refuse these keys (with a beep):
// character codes below '#' or above '~' other than Backspace and Enter,
// and "/\ *?!|". ':' and ';' may be typed; the name rules refuse them.
bool RefusesFileNameKey(char32_t character);

// FillFileList: the regular files of directory whose names match pattern
// ('*' and '?', regardless of case), upper case as the server's name space
// shows them, in ascending order. Links, directories and other special
// entries are never listed; an unreadable directory lists nothing.
std::vector<std::string> FillFileList(const std::filesystem::path& directory, std::string_view pattern);

// The host file a listed name stands for: the entry of directory whose
// upper-case name it is, or the upper-case name when there is none yet.
std::filesystem::path MailFilePath(const std::filesystem::path& directory, std::string_view name);

// The Open dialog's OK: text becomes upper case; true when the list holds
// it exactly. Otherwise the "Error !" box is shown (after a beep).
bool FindListedMailFile(platform::Desktop& desktop, std::string& text, const std::vector<std::string>& listed);

// Delete File: removes the mail file called name after the user said Yes,
// but only when name is a valid name that the directory lists exactly as
// given among its mail files. True when a file was removed.
bool DeleteListedMailFile(platform::Desktop& desktop, const std::filesystem::path& directory, std::string_view name);

// A mail file chosen in the Open dialog that cannot be read at all (a
// damaged file, an I/O error): its name and the cause.
inline constexpr std::string_view kUnreadableMailFileText = "Mail File Could Not Be Read: ";
inline constexpr std::string_view kUnreadableMailFileTitle = "File Error !";
void ReportUnreadableMailFile(platform::Desktop& desktop, std::string_view name, const store::ReadMailResult& read);

// Who writes mail files, and where.
struct MailFileWriter {
  platform::Desktop& desktop;
  std::filesystem::path directory;  // MailDir on the host
  std::string own_login_name;       // OwnLoginName
  std::string own_object_id;        // OwnObjectId (hex)
};

// WriteMailFile of the current message as name in the directory, with the
// composed body and comment. A failed write is told to the user with the
// "File Error !" box and its cause, and the earlier file of that name stays
// as it was. True when written.
bool SaveComposedMail(const MailFileWriter& writer, store::CurrentMessage& message, std::string_view name,
                      std::string_view body, std::string_view comment);

// The Save As dialog's load: when CurrentMailFile is no valid name it
// becomes "*.nts"; the name box starts with what it then holds.
std::string SaveDialogStartText(std::string& current_mail_file);

// The Save As dialog's OK: CurrentMailFile takes the typed text; a valid
// name (".NTS" appended when it has no ".") is written. True when the file
// was written and the dialog closes; false leaves it open (a refused name
// says nothing, a failed write shows its box).
bool SaveDialogOk(const MailFileWriter& writer, store::CurrentMessage& message, std::string& current_mail_file,
                  std::string_view typed, std::string_view body, std::string_view comment);

}  // namespace mail
