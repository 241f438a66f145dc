#pragma once
// The connection information window: it shows what it is given.

#include <optional>
#include <string>
#include <vector>

#include "ui/dialog.h"

class QGroupBox;
class QLabel;
class QListWidget;

namespace platform {
class Desktop;
}

namespace ui {

// What the window shows, in code page 1252. A part that is missing keeps
// the window's empty label.
struct ConnFormAddresses {
  std::string ServerLabel;
  std::string NetworkLabel;
  std::string NodeLabel;
  std::string UserObjectId;
  std::string HelpLabel;
};
struct ConnFormContent {
  std::optional<ConnFormAddresses> addresses;
  std::optional<std::string> UserLabel;
  std::vector<std::string> connList;  // one line per connection
};

class ConnForm : public DesignedDialog {
 public:
  explicit ConnForm(QWidget* parent = nullptr);

  void Load(const ConnFormContent& content);
  // Centres the window, then shows it modally through `desktop` until OK.
  void Run(platform::Desktop& desktop);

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
