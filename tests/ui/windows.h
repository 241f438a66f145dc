#pragma once
// Every window of the program, built for a test: the main window in each of
// its views, each dialog and the splash window, with sample run-time texts.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "ui/dialog.h"

namespace ui_test {

struct DialogCase {
  std::string name;
  std::function<std::unique_ptr<ui::DesignedDialog>()> make;
};
const std::vector<DialogCase>& AllDialogs();

// Fills the run-time labels and lists with texts as long as real ones.
void FillSampleTexts(ui::DesignedDialog& dialog);

}  // namespace ui_test
