#pragma once
// A desktop without a screen, for command-line tools and benchmarks: nothing
// can be shown, played, started or printed. Subclasses decide how message
// boxes are answered.

#include "platform/desktop.h"

namespace platform {

class HeadlessDesktop : public Desktop {
 public:
  int RunModal(ModalDialog&) override { return 0; }
  void Beep() override {}
  bool PlaySound(const std::string&) override { return false; }
  bool ShowHelp(const std::string&, HelpCommand, int) override { return false; }
  bool FindWindow(const std::string&) override { return false; }
  bool BringWindowToFront(const std::string&) override { return false; }
  bool StartProgram(const std::string&) override { return false; }
  std::optional<std::string> OpenFileDialog(const FileDialogSpec&) override { return std::nullopt; }
  std::optional<std::string> SaveFileDialog(const FileDialogSpec&) override { return std::nullopt; }
  bool PrintSetupDialog(const std::string&) override { return false; }
  std::unique_ptr<LinePrinter> OpenPrinter(const std::string&) override { return nullptr; }
  void SetBusyCursor(bool) override {}
  ScreenSize ScreenSizeTwips() override { return {}; }
};

}  // namespace platform
