// Mail file names, the listing of both file dialogs and what their buttons do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include "fixture.h"
#include "mail/mail_files.h"
#include "posix/fault.h"
#include "scripted_desktop.h"
#include "store/mail_file.h"

namespace mail {
namespace {

using mail_testing::ReadFile;
using mail_testing::TempDir;
using mail_testing::WriteFile;
using platform::Answer;

// The name is passed by reference and may be rewritten. An accepted name loses its outer blanks
// and, if it has no dot, gains the extension exactly as passed: MEMO becomes MEMO.nts. A refused
// name stays as typed, blanks included. An extension already present is compared without regard to
// case, so MEMO.NTS is accepted for .nts and keeps its capitals.
TEST(IsValidMailFileName, NameRulesWithTheMailExtension) {
  struct Case {
    std::string name;
    bool valid;
    std::string after;  // the name as the call leaves it
  };
  // The length rows belong together: EIGHTCHR with 8 characters is accepted, while [Untitled] with
  // 10 and LONGFILENAME with 12 are refused. The same 12 characters pass once .NTS follows them,
  // so that limit concerns names without a dot.
  const Case cases[] = {
      {"MEMO", true, "MEMO.nts"},
      {"  memo.nts  ", true, "memo.nts"},
      {"MEMO.NTS", true, "MEMO.NTS"},
      {"MEMO.TXT", false, "MEMO.TXT"},
      {"A.B.NTS", false, "A.B.NTS"},            // two dots
      {"ABC.NTSX", false, "ABC.NTSX"},          // four characters after the dot
      {"LONGFILENAME", false, "LONGFILENAME"},  // 12 characters, no dot
      {"LONGFILENAME.NTS", true, "LONGFILENAME.NTS"},
      {"EIGHTCHR", true, "EIGHTCHR.nts"},
      {"MY MEMO.NTS", false, "MY MEMO.NTS"},  // a space inside
      {"MY:MEMO.NTS", false, "MY:MEMO.NTS"},
      {"MY;MEMO", false, "MY;MEMO"},
      {"A*.NTS", false, "A*.NTS"},
      {"WHY?.NTS", false, "WHY?.NTS"},
      {"BANG!.NTS", false, "BANG!.NTS"},
      {"DIR\\X.NTS", false, "DIR\\X.NTS"},
      {"DIR/X.NTS", false, "DIR/X.NTS"},
      {"PIPE|.NTS", false, "PIPE|.NTS"},
      {"TAB\t.NTS", false, "TAB\t.NTS"},
      {"\xE9T\xC9.NTS", false, "\xE9T\xC9.NTS"},  // above '~'
      {"", false, ""},
      {"    ", false, ""},
      {"[Untitled]", false, "[Untitled]"},  // 10 characters, no dot
      {"[Reply]", true, "[Reply].nts"},
      {"memo.", false, "memo."},  // a dot, but no extension to contain
      {"..", false, ".."},
      {"X.NT", false, "X.NT"},
  };
  for (const Case& c : cases) {
    // The call edits its argument, so it works on a copy and the row keeps the typed text for the
    // messages.
    std::string name = c.name;
    EXPECT_EQ(IsValidMailFileName(name, ".nts"), c.valid) << '"' << c.name << '"';
    EXPECT_EQ(name, c.after) << '"' << c.name << '"';
  }
}

TEST(IsValidMailFileName, AnEmptyExtensionLeavesOnlyTheNameRules) {
  // With nothing to append or to look for, these names come back unchanged, even a lone dot. The
  // limit of one dot still holds, which is why A.B.C fails below.
  for (const char* name : {"MEMO.TXT", "MAIL00.IN", "MEMO", "."}) {
    std::string checked = name;
    EXPECT_TRUE(IsValidMailFileName(checked, "")) << name;
    EXPECT_EQ(checked, name);
  }
  std::string two_dots = "A.B.C";
  EXPECT_FALSE(IsValidMailFileName(two_dots, ""));
}

// The filter is looser than the name check: a colon or semicolon may be typed, yet
// IsValidMailFileName refuses a name that contains one. A name that got past the keys therefore
// still has to be checked as a whole. Backspace and carriage return pass although they are control
// characters; tab, line feed and escape do not.
TEST(RefusesFileNameKey, TheNameBoxesKeyFilter) {
  for (const char32_t passes : {U'\b', U'\r', U'#', U'A', U'z', U'0', U'.', U'~', U':', U';', U'[', U'$'}) {
    EXPECT_FALSE(RefusesFileNameKey(passes)) << static_cast<unsigned>(passes);
  }
  for (const char32_t refused :
       {U'\t', U'\n', U'\x1B', U' ', U'!', U'"', U'/', U'\\', U'*', U'?', U'|', U'\x7F', U'\xE9', U'\x20AC'}) {
    EXPECT_TRUE(RefusesFileNameKey(refused)) << static_cast<unsigned>(refused);
  }
}

// GoogleTest builds a new fixture object for each test, so files, scripted answers, recorded boxes
// and beep counts never carry over from one test to the next.
class MailFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir() const { return dir_.path(); }
  std::string At(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const std::string& bytes = "x") { WriteFile(At(name), bytes); }

  TempDir dir_;
  testing_support::ScriptedDesktop desktop_;
};

TEST_F(MailFilesTest, FillFileListShowsRegularMailFilesInUpperCaseAndOrder) {
  Put("MEMO.NTS");
  Put("budget.nts");  // written by hand in another case
  Put("$$$.NTS");
  Put("NOTES.TXT");
  Put("MAIL00.IN");
  Put("MEMO.NTSX");
  std::filesystem::create_directory(At("FOLDER.NTS"));
  ASSERT_EQ(::symlink(At("MEMO.NTS").c_str(), At("LINK.NTS").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("PIPE.NTS").c_str(), 0600), 0);

  // The folder, the link and the pipe have matching names but are not regular files; the link is
  // left out even though its target is one. The pattern ignores case and must fit the whole name,
  // so MEMO.NTSX does not match. The dollar sign sorts before the letters.
  EXPECT_EQ(FillFileList(Dir(), "*.nts"), (std::vector<std::string>{"$$$.NTS", "BUDGET.NTS", "MEMO.NTS"}));
  EXPECT_EQ(FillFileList(Dir(), "memo.nts"), (std::vector<std::string>{"MEMO.NTS"}));
  EXPECT_TRUE(FillFileList(Dir() / "missing", "*.nts").empty());
  // The listed name leads to the file as the host spells it.
  EXPECT_EQ(MailFilePath(Dir(), "BUDGET.NTS"), Dir() / "budget.nts");
  // No entry matches this name, so the path is built from its upper-case form.
  EXPECT_EQ(MailFilePath(Dir(), "new.nts"), Dir() / "NEW.NTS");
}

TEST_F(MailFilesTest, OpenFindsTheListedNameAfterUpperCasing) {
  const std::vector<std::string> listed = {"BUDGET.NTS", "MEMO.NTS"};
  std::string typed = "memo.nts";
  EXPECT_TRUE(FindListedMailFile(desktop_, typed, listed));
  EXPECT_EQ(typed, "MEMO.NTS");
  EXPECT_TRUE(desktop_.boxes().empty());

  struct Miss {
    std::string typed;
    std::vector<std::string> listed;
  };
  // The typed text is only upper-cased before it is compared with the list. No extension is added,
  // so memo becomes MEMO and misses MEMO.NTS, and the leading blank is not trimmed. The last row
  // has a good name but an empty list.
  for (const Miss& miss : {Miss{"memo", listed}, Miss{" MEMO.NTS", listed}, Miss{"memo.nts", {}}}) {
    // A desktop for each miss keeps the expected counts at one box and one beep.
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    std::string text = miss.typed;
    EXPECT_FALSE(FindListedMailFile(desktop, text, miss.listed)) << miss.typed;
    ASSERT_EQ(desktop.boxes().size(), 1u);
    const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
    EXPECT_EQ(box.text, text + "\r\nCannot Find This File.\r\n\r\nPlease Verify Given Filename.");
    EXPECT_EQ(box.title, "Error !");
    EXPECT_EQ(box.icon, platform::Icon::Exclamation);
    EXPECT_EQ(box.buttons, platform::Buttons::Ok);
    EXPECT_EQ(desktop.beeps(), 1);
  }
}

TEST_F(MailFilesTest, DeleteFileOnlyForTheExactListedMailFileAndOnlyOnYes) {
  Put("MEMO.NTS");
  Put("MAIL00.IN");
  Put("1A2B3.BOX");
  // Refused before any question: not as listed, not a valid name, not a mail file.
  for (const char* name : {"memo.nts", "MEMO", "OTHER.NTS", "MAIL00.IN", "1A2B3.BOX", "*.NTS", ""}) {
    EXPECT_FALSE(DeleteListedMailFile(desktop_, Dir(), name)) << name;
  }
  EXPECT_TRUE(desktop_.boxes().empty());
  EXPECT_TRUE(std::filesystem::exists(At("MAIL00.IN")));
  EXPECT_TRUE(std::filesystem::exists(At("1A2B3.BOX")));

  desktop_.ExpectBox(Answer::No);
  EXPECT_FALSE(DeleteListedMailFile(desktop_, Dir(), "MEMO.NTS"));
  EXPECT_TRUE(std::filesystem::exists(At("MEMO.NTS")));
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = desktop_.boxes()[0].box;
  EXPECT_EQ(box.text, "Are You Sure You Want To Delete\r\nMEMO.NTS");
  EXPECT_EQ(box.title, "Delete File !");
  EXPECT_EQ(box.buttons, platform::Buttons::YesNo);
  // Buttons count from 1, so pressing Enter at once keeps the file.
  EXPECT_EQ(box.default_button, 2);  // No
  EXPECT_EQ(box.icon, platform::Icon::Exclamation);

  desktop_.ExpectBox(Answer::Yes);
  EXPECT_TRUE(DeleteListedMailFile(desktop_, Dir(), "MEMO.NTS"));
  EXPECT_FALSE(std::filesystem::exists(At("MEMO.NTS")));
  // One beep for each of the two questions; the seven names refused above caused none.
  EXPECT_EQ(desktop_.beeps(), 2);
}

// Adds a writer and a way to read saved files back. Writer() makes a new writer on each call,
// while message_ lives through the whole test and is handed to save after save.
class SaveMailTest : public MailFilesTest {
 protected:
  MailFileWriter Writer() { return {desktop_, Dir(), "ALICE", "1A2B3"}; }
  // Reads a saved file back: body and trimmed comment.
  std::pair<std::string, std::string> ReadBack(const std::string& name) {
    // Reading into a new message, not message_, ensures that the text compared comes from the file
    // and is not left over from the save.
    store::CurrentMessage read;
    const store::ReadMailResult result = store::ReadMailFile(read, At(name), "1A2B3");
    EXPECT_TRUE(result.loaded()) << name;
    std::string comment = read.header.Comment();
    // Cuts the blanks at the end of the comment. If it is all blanks, find_last_not_of returns
    // npos, npos + 1 wraps to 0, and erase empties the string.
    comment.erase(comment.find_last_not_of(' ') + 1);
    return {read.text, comment};
  }
  store::CurrentMessage message_;
};

TEST_F(SaveMailTest, SaveAsWritesTheUpperCaseFileAndReplacesAnOldOne) {
  std::string current = "[Untitled]";
  // The start text also replaces current: the placeholder turns into the pattern, while a real
  // name, as further down, stays as it is.
  EXPECT_EQ(SaveDialogStartText(current), "*.nts");
  EXPECT_EQ(current, "*.nts");

  EXPECT_TRUE(SaveDialogOk(Writer(), message_, current, "memo", "First\r\nversion", "Plans"));
  // The dialog's name keeps the typed letters and gains an upper-case extension, but the file
  // itself is created as MEMO.NTS. FillFileList could not show that, since it upper-cases what it
  // lists; ReadBack opens the exact name.
  EXPECT_EQ(current, "memo.NTS");
  EXPECT_EQ(FillFileList(Dir(), "*.nts"), (std::vector<std::string>{"MEMO.NTS"}));
  EXPECT_EQ(ReadBack("MEMO.NTS"), (std::pair<std::string, std::string>{"First\r\nversion", "Plans"}));

  current = "MEMO.NTS";
  EXPECT_EQ(SaveDialogStartText(current), "MEMO.NTS");
  // The file exists by now and is replaced without a question: the list of boxes is still empty at
  // the end.
  EXPECT_TRUE(SaveDialogOk(Writer(), message_, current, "MEMO.NTS", "Second", "Plans 2"));
  EXPECT_EQ(ReadBack("MEMO.NTS"), (std::pair<std::string, std::string>{"Second", "Plans 2"}));
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(SaveMailTest, ARefusedNameKeepsTheDialogOpenSilently) {
  // The last entry is the dialog's own start text. Pressing OK without typing a name is refused
  // because of the asterisk.
  for (const char* typed : {"", "   ", "A.B.NTS", "MEMO.TXT", "*.nts"}) {
    std::string current = "[Untitled]";
    EXPECT_FALSE(SaveDialogOk(Writer(), message_, current, typed, "Body", "Comment")) << typed;
  }
  EXPECT_TRUE(desktop_.boxes().empty());
  EXPECT_TRUE(FillFileList(Dir(), "*").empty());
}

TEST_F(SaveMailTest, EveryFailingStepOfASaveIsToldAndLeavesTheOldFile) {
  std::string current = "MEMO.NTS";
  ASSERT_TRUE(SaveDialogOk(Writer(), message_, current, "MEMO.NTS", "Kept", "Old"));
  const std::string before = ReadFile(At("MEMO.NTS"));
  // These are steps of one save, failed one at a time. The new text goes to a work file first and
  // takes over the mail file's name last, so a failure at any of the three must leave the old file
  // in place.
  for (const posix::Op failing : {posix::Op::Write, posix::Op::Fsync, posix::Op::Rename}) {
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    const MailFileWriter writer{desktop, Dir(), "ALICE", "1A2B3"};
    {
      // Returning 0 lets an operation through; another value is the errno it fails with. The inner
      // block ends the fault before the results are checked.
      const posix::ScopedFault fault([failing](posix::Op op) { return op == failing ? ENOSPC : 0; });
      EXPECT_FALSE(SaveDialogOk(writer, message_, current, "MEMO.NTS", "Lost", "New"));
    }
    ASSERT_EQ(desktop.boxes().size(), 1u);
    const platform::MessageBoxSpec& box = desktop.boxes()[0].box;
    EXPECT_EQ(box.title, "File Error !");
    EXPECT_NE(box.detail.find("No space left on device"), std::string::npos) << box.detail;
    // The comparison covers the whole file, header included, so a partly updated header would show
    // up as well as changed text.
    EXPECT_EQ(ReadFile(At("MEMO.NTS")), before);
    EXPECT_EQ(FillFileList(Dir(), "*"), (std::vector<std::string>{"MEMO.NTS"}));  // no work file left
  }
}

TEST_F(SaveMailTest, AFailedWriteIsToldWithItsCause) {
  // The mail directory is gone (a server volume that went away).
  std::filesystem::create_directory(At("GONE"));
  // The writer is given the path while the directory still exists. Removing it afterwards makes
  // the save itself run into ENOENT, whose system text is expected in the box's detail.
  const MailFileWriter writer{desktop_, Dir() / "GONE", "ALICE", "1A2B3"};
  std::filesystem::remove(At("GONE"));
  desktop_.ExpectBox(Answer::Ok);
  std::string current = "[Untitled]";
  EXPECT_FALSE(SaveDialogOk(writer, message_, current, "MEMO.NTS", "Lost", "New"));
  EXPECT_EQ(current, "MEMO.NTS");  // the dialog stays open on the typed name
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  const platform::MessageBoxSpec& box = desktop_.boxes()[0].box;
  EXPECT_EQ(box.text, "Cannot create mail file in Your ObjectId directory !\r\nCheck your user Rights ?");
  EXPECT_EQ(box.title, "File Error !");
  EXPECT_EQ(box.icon, platform::Icon::Stop);
  EXPECT_NE(box.detail.find("No such file or directory"), std::string::npos) << box.detail;
  EXPECT_EQ(desktop_.beeps(), 1);
}

}  // namespace
}  // namespace mail
