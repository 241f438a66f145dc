#pragma once
// The main window's menu bar as designed: every item with its designed name
// (control-array items as Name(index)), caption, shortcut, help context and
// initial state.

#include <array>

class QAction;
class QMenu;
class QMenuBar;

namespace ui {

struct MenuTree {
  QMenu* FileMenu = nullptr;
  QAction* NewMailMenu = nullptr;
  QAction* OpenMailMenu = nullptr;
  QAction* SaveMailMenu = nullptr;
  QAction* SaveMailAsMenu = nullptr;
  QAction* CloseEditMenu = nullptr;
  QAction* PrintMenu = nullptr;
  QAction* NetPrnMenu = nullptr;
  QAction* ExitProg = nullptr;

  QMenu* EditMenu = nullptr;
  std::array<QAction*, 4> EditItem{};  // Cut, Copy, Paste, Delete

  QMenu* MailMenu = nullptr;
  QAction* ReadMailMenu = nullptr;
  QAction* ReadArchivesMenu = nullptr;

  QMenu* OptionsMenu = nullptr;
  QAction* ConfExitMenu = nullptr;
  QAction* EncryptMenu = nullptr;
  QAction* PlayWavMenu = nullptr;
  QAction* PasswordMenu = nullptr;
  QAction* StartMinMenu = nullptr;
  QAction* OnTopMenu = nullptr;
  QAction* ToolBarMenu = nullptr;
  QMenu* CheckMailMenu = nullptr;
  std::array<QAction*, 4> MinuteMenu{};  // indexed as designed, 1 to 3
  QMenu* PrefServerMenu = nullptr;
  std::array<QAction*, 9> ServerMenu{};  // indexed as designed, 1 to 8

  QMenu* HelpMenu = nullptr;
  QAction* HelpOnHelp = nullptr;
  QAction* HelpInfo = nullptr;
  QAction* Info = nullptr;
  QAction* About = nullptr;
  QAction* TestMenu = nullptr;
};

// Fills an empty menu bar; the menus are owned by it.
MenuTree BuildMenuTree(QMenuBar& bar);

}  // namespace ui
