// Help: the window's help key, the help menu's items.

#include "app/main_controller.h"

namespace app {

void MainController::ShowHelp(int context) {
  if (session_) {
    session::ShowHelp(*session_, context);
  }
}

}  // namespace app
