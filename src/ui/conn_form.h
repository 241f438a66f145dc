#pragma once
// The connection information window.

#include "ui/dialog.h"

class QGroupBox;
class QLabel;
class QListWidget;

namespace ui {

class ConnForm : public DesignedDialog {
 public:
  explicit ConnForm(QWidget* parent = nullptr);

  QLabel* Label10 = nullptr;
  QGroupBox* Frame1 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* UserLabel = nullptr;
  QLabel* Label3_0 = nullptr;  // Label3(0)
  QLabel* UserObjectId = nullptr;
  QLabel* Label5_0 = nullptr;  // Label5(0)
  QLabel* NodeLabel = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* ServerLabel = nullptr;
  QLabel* Label2_0 = nullptr;  // Label2(0)
  QLabel* NetworkLabel = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* HelpLabel = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QListWidget* connList = nullptr;
  QPushButton* OKButton = nullptr;
};

}  // namespace ui
