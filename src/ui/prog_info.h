#pragma once
// The about box.

#include "ui/dialog.h"

class QFrame;
class QLabel;

namespace ui {

class ProgInfo : public DesignedDialog {
 public:
  explicit ProgInfo(QWidget* parent = nullptr);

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
