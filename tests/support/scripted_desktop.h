#pragma once
// A desktop for tests: message boxes are answered from a queue and recorded;
// a box nobody expected fails the test. Modal dialogs are handed to the test.

#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace testing_support {

class ScriptedDesktop : public platform::Desktop {
 public:
  struct Shown {
    platform::MessageBoxSpec box;
    platform::Answer answer;
  };
  using DialogAction = std::function<int(platform::ModalDialog&)>;

  // The next message box gets this answer.
  void ExpectBox(platform::Answer answer) { answers_.push_back(answer); }
  // The next modal dialog, which must carry this name, is run by `action`.
  void ExpectDialog(std::string name, DialogAction action) { dialogs_.push_back({std::move(name), std::move(action)}); }

  const std::vector<Shown>& boxes() const { return boxes_; }
  int beeps() const { return beeps_; }
  const std::vector<std::string>& sounds() const { return sounds_; }
  const std::vector<std::string>& started_programs() const { return started_; }
  // Titles asked to come to the front, found or not.
  const std::vector<std::string>& raised_windows() const { return raised_; }
  int print_setups() const { return print_setups_; }
  bool busy() const { return busy_depth_ > 0; }
  // Every scripted answer and dialog was used.
  bool Exhausted() const { return answers_.empty() && dialogs_.empty(); }

  // Test knobs for what the platform would report.
  bool sound_plays = true;
  bool program_starts = true;                      // StartProgram's answer
  bool print_setup_confirms = true;                // false: the user cancels the print setup
  std::vector<std::string> print_setup_documents;  // the document name of each print setup
  std::vector<std::string> window_titles;
  std::deque<std::optional<std::string>> file_dialog_answers;
  platform::ScreenSize screen{9600 * 2, 7200 * 2};

  platform::Answer MessageBox(const platform::MessageBoxSpec& box) override;
  int RunModal(platform::ModalDialog& dialog) override;
  void Beep() override { ++beeps_; }
  bool PlaySound(const std::string& file) override;
  bool ShowHelp(const std::string& file, platform::HelpCommand command, int context) override;
  bool FindWindow(const std::string& title) override;
  bool BringWindowToFront(const std::string& title) override;
  bool StartProgram(const std::string& command_line) override;
  std::optional<std::string> OpenFileDialog(const platform::FileDialogSpec& spec) override;
  std::optional<std::string> SaveFileDialog(const platform::FileDialogSpec& spec) override;
  bool PrintSetupDialog(const std::string& document_name) override {
    ++print_setups_;
    print_setup_documents.push_back(document_name);
    return print_setup_confirms;
  }
  std::unique_ptr<platform::LinePrinter> OpenPrinter(const std::string& document_name) override;
  void SetBusyCursor(bool busy) override { busy_depth_ += busy ? 1 : -1; }
  platform::ScreenSize ScreenSizeTwips() override { return screen; }

  struct HelpCall {
    std::string file;
    platform::HelpCommand command;
    int context;
  };
  const std::vector<HelpCall>& help_calls() const { return help_calls_; }
  // Lines printed through OpenPrinter, pages separated by "\f".
  const std::vector<std::string>& printed() const { return printed_; }

 private:
  struct PendingDialog {
    std::string name;
    DialogAction action;
  };
  std::deque<platform::Answer> answers_;
  std::deque<PendingDialog> dialogs_;
  std::vector<Shown> boxes_;
  std::vector<std::string> sounds_;
  std::vector<std::string> started_;
  std::vector<std::string> raised_;
  int print_setups_ = 0;
  std::vector<HelpCall> help_calls_;
  std::vector<std::string> printed_;
  int beeps_ = 0;
  int busy_depth_ = 0;
};

}  // namespace testing_support
