#pragma once
// The about box: it shows what it is given.

#include <string>

#include "ui/dialog.h"

class QFrame;
class QLabel;

namespace platform {
class Desktop;
}

namespace ui {

// What the about box shows: the designed texts in code page 1252, the
// system columns as the system gave them (UTF-8).
struct ProgInfoContent {
  std::string title;   // the window title
  std::string Label1;  // program name and version
  std::string Label2;  // the maker
  std::string Label3;  // one line about the program
  std::string Info;    // the system column's names, one a line
  std::string InfoValues;
};

class ProgInfo : public DesignedDialog {
 public:
  explicit ProgInfo(QWidget* parent = nullptr);

  void Load(const ProgInfoContent& content);
  // Centres the box, then shows it modally through `desktop` until OK.
  void Run(platform::Desktop& desktop);

  QLabel* Picture1_1 = nullptr;  // Picture1(1)
  QLabel* Picture1_0 = nullptr;  // Picture1(0)
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* Command1 = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Line1 = nullptr;
  QLabel* Info = nullptr;
  QLabel* InfoValues = nullptr;
};

}  // namespace ui
