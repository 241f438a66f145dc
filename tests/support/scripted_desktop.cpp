/*
 * Answers the desktop calls of the code under test from queues that the test fills beforehand, and
 * records what was asked so that the test can check it afterwards. Message boxes, modal dialogs
 * and file dialogs each take the front entry of their own queue, so order counts within one kind
 * but not between kinds. A call that finds its queue empty adds a non-fatal test failure and
 * returns a fallback, which lets the code under test run on.
 */
#include "scripted_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

platform::Answer ScriptedDesktop::MessageBox(const platform::MessageBoxSpec& box) {
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected message box \"" << box.title << "\": " << box.text;
    // The unexpected box is recorded too, with the Cancel it got.
    boxes_.push_back({box, platform::Answer::Cancel});
    return platform::Answer::Cancel;
  }
  platform::Answer answer = answers_.front();
  answers_.pop_front();
  boxes_.push_back({box, answer});
  return answer;
}

int ScriptedDesktop::RunModal(platform::ModalDialog& dialog) {
  if (dialogs_.empty()) {
    ADD_FAILURE() << "unexpected dialog " << dialog.Name();
    return 0;
  }
  // The entry leaves the queue before its action runs, so an action that opens another dialog
  // finds the next entry in front.
  PendingDialog next = std::move(dialogs_.front());
  dialogs_.pop_front();
  EXPECT_EQ(next.name, dialog.Name()) << "a different dialog was shown";
  return next.action(dialog);
}

bool ScriptedDesktop::PlaySound(const std::string& file) {
  sounds_.push_back(file);
  return sound_plays;
}

bool ScriptedDesktop::ShowHelp(const std::string& file, platform::HelpCommand command, int context) {
  help_calls_.push_back({file, command, context});
  return true;
}

bool ScriptedDesktop::FindWindow(const std::string& title) {
  return std::find(window_titles.begin(), window_titles.end(), title) != window_titles.end();
}

bool ScriptedDesktop::BringWindowToFront(const std::string& title) {
  raised_.push_back(title);
  return FindWindow(title);
}

bool ScriptedDesktop::StartProgram(const std::string& command_line) {
  started_.push_back(command_line);
  return program_starts;
}

std::optional<std::string> ScriptedDesktop::OpenFileDialog(const platform::FileDialogSpec& spec) {
  if (file_dialog_answers.empty()) {
    ADD_FAILURE() << "unexpected open dialog \"" << spec.title << "\"";
    return std::nullopt;
  }
  // An entry may itself be nullopt: the caller sees the same as with an empty queue, but no
  // failure is added.
  auto answer = file_dialog_answers.front();
  file_dialog_answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDesktop::SaveFileDialog(const platform::FileDialogSpec& spec) {
  // Open and save dialogs share one queue, so a test lists both kinds of answers in the order they
  // are shown.
  return OpenFileDialog(spec);
}

namespace {
// Appends to the desktop's own list through a reference, so it must not outlive the
// ScriptedDesktop that made it.
class RecordingPrinter : public platform::LinePrinter {
 public:
  explicit RecordingPrinter(std::vector<std::string>& out) : out_(out) {}
  bool PrintLine(const std::string& line) override {
    out_.push_back(line);
    return true;
  }
  bool NewPage() override {
    // A page break is an entry of its own: "a", NewPage, "b" gives {"a", "\f", "b"}.
    out_.push_back("\f");
    return true;
  }
  bool EndDoc() override { return true; }
  int LinesPerPage() const override { return 60; }
  int CharactersPerLine() const override { return 80; }

 private:
  std::vector<std::string>& out_;
};
}  // namespace

std::unique_ptr<platform::LinePrinter> ScriptedDesktop::OpenPrinter(const std::string&) {
  return std::make_unique<RecordingPrinter>(printed_);
}

}  // namespace testing_support
