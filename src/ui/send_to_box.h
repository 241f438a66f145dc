#pragma once
// The send dialog: recipients, options and the attachment. It lists the
// names it is given, keeps its list's keys and its check boxes itself, and
// returns what the user chose; the caller sends.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace platform {
class Desktop;
}

namespace ui {

// What the user chose in the send dialog.
struct SendChoice {
  std::vector<std::size_t> picked_rows;  // rows of the names listed, ascending
  bool acknowledgment = false;
  bool notify = false;
  bool attach = false;
};

class SendToBox : public DesignedDialog {
 public:
  explicit SendToBox(QWidget* parent = nullptr);

  // Lists `names` (code page 1252, in table order), with `picked` (a reply's
  // sender) already chosen, and shows `no_attachment` in FileSpec.
  void Load(const std::vector<std::string>& names, std::optional<std::size_t> picked, std::string_view no_attachment);

  // Called when CheckAtt is ticked: the file name to show, or none (the box
  // is cleared again). Untick: FileSpec shows the text for none.
  std::function<std::optional<std::string>()> choose_attachment;
  // Called on OK with the choice so far; true closes the dialog. It may
  // retitle the dialog while it works.
  std::function<bool(const SendChoice&)> send;

  // Runs the dialog modally through `desktop`: the choice it was closed with
  // by OK (after `send` said yes), or none when cancelled.
  std::optional<SendChoice> Run(platform::Desktop& desktop);

  // The choice the controls hold now.
  SendChoice Choice() const;

  // What FileSpec shows (code page 1252): the chosen attachment, or the
  // caller's text for none.
  void SetFileSpec(std::string_view text);

  QLabel* Label1 = nullptr;
  QCheckBox* CheckAck = nullptr;
  QCheckBox* CheckNoti = nullptr;
  QCheckBox* CheckAtt = nullptr;
  QLineEdit* FileSpec = nullptr;
  QListWidget* List1 = nullptr;
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;

 private:
  std::string no_attachment_;
};

}  // namespace ui
