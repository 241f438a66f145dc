/*
 * Builds the whole menu bar in one pass and hands back pointers to its parts. Each top-level menu
 * is created first and then filled from top to bottom, because Qt shows menus and items in the
 * order they were added, so moving a line moves the entry on screen. The small helpers give every
 * entry its object name, help context and starting state. No signal is connected here: the caller
 * gets a MenuTree and attaches commands or changes states through its pointers.
 */
#include "ui/menu_tree.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ui/fonts.h"
#include "ui/form_builder.h"
#include "ui/help_context.h"

namespace ui {
namespace {

// Bits that are combined with |, so an item that is checkable, hidden and disabled has 4 | 1 | 2 =
// 7. Zero means visible, enabled and without a check mark.
enum State : unsigned {
  kNormal = 0,
  kHidden = 1,
  kDisabled = 2,
  kCheckable = 4,
  kChecked = 8,
};

// The bar creates and owns the menu and appends it after the menus it already has.
QMenu* TopMenu(QMenuBar& bar, const char* name, const QString& caption, int help) {
  QMenu* menu = bar.addMenu(caption);
  menu->setObjectName(QLatin1String(name));
  menu->setFont(fonts::FormFont());  // a popup is a window of its own and inherits no font
  SetHelpContext(*menu, help);
  return menu;
}

// The submenu belongs to its parent menu and takes the next free place in it, so the call must
// stand where the entry should appear.
QMenu* SubMenu(QMenu& parent, const char* name, const QString& caption, int help) {
  QMenu* menu = parent.addMenu(caption);
  menu->setObjectName(QLatin1String(name));
  menu->setFont(fonts::FormFont());
  SetHelpContext(*menu, help);
  return menu;
}

// Turns the state bits into QAction properties. The two negative bits, hidden and disabled, are
// inverted, since Qt asks for visible and enabled. An empty shortcut leaves the item without a
// key.
QAction* Item(QMenu& menu, const QString& name, const QString& caption, int help, unsigned state = kNormal,
              const QKeySequence& shortcut = {}) {
  QAction* action = menu.addAction(caption);
  action->setObjectName(name);
  SetHelpContext(*action, help);
  action->setShortcut(shortcut);
  action->setVisible((state & kHidden) == 0);
  action->setEnabled((state & kDisabled) == 0);
  action->setCheckable((state & kCheckable) != 0);
  // A QAction counts as checked only while it is checkable, so kChecked works only together with
  // kCheckable, and checkable is set first.
  action->setChecked((state & kChecked) != 0);
  return action;
}

// For items named by a plain literal. It has no shortcut parameter, so an item with a key must use
// the QString form above.
QAction* Item(QMenu& menu, const char* name, const QString& caption, int help, unsigned state = kNormal) {
  return Item(menu, QLatin1String(name), caption, help, state);
}

// The separator's action is not kept in the MenuTree, so its object name is the way to find it
// again.
void Separator(QMenu& menu, const char* name) { menu.addSeparator()->setObjectName(QLatin1String(name)); }

}  // namespace

MenuTree BuildMenuTree(QMenuBar& bar) {
  MenuTree m;
  // The option items hold the user's choices in their check marks.
  const unsigned option = kCheckable;

  m.FileMenu = TopMenu(bar, "FileMenu", QStringLiteral("&File"), 100);
  m.NewMailMenu = Item(*m.FileMenu, "NewMailMenu", QStringLiteral("&New Mail"), 110);
  m.OpenMailMenu = Item(*m.FileMenu, "OpenMailMenu", QStringLiteral("&Open Mail File"), 120);
  // Nothing in this function enables the disabled items again; that is done through the returned
  // pointers.
  m.SaveMailMenu = Item(*m.FileMenu, "SaveMailMenu", QStringLiteral("&Save Mail"), 10, kDisabled);
  m.SaveMailAsMenu = Item(*m.FileMenu, "SaveMailAsMenu", QStringLiteral("Save Mail &As"), 12, kDisabled);
  m.CloseEditMenu = Item(*m.FileMenu, "CloseEditMenu", QStringLiteral("&Close Mail Window"), 0, kDisabled);
  Separator(*m.FileMenu, "Unused_003");
  m.PrintMenu = Item(*m.FileMenu, "PrintMenu", QStringLiteral("&Print"), 140, kDisabled);
  m.NetPrnMenu = Item(*m.FileMenu, "NetPrnMenu", QStringLiteral("Net&work Printers"), 141, kHidden);
  Separator(*m.FileMenu, "Unused_001");
  m.ExitProg = Item(*m.FileMenu, "ExitProg", QStringLiteral("E&xit"), 150);

  m.EditMenu = TopMenu(bar, "EditMenu", QStringLiteral("&Edit"), 0);
  // An entry in the bar is shown or hidden through the menu's action; setVisible on the QMenu
  // itself would concern the popup window. The items below are still built, so their pointers are
  // not null.
  m.EditMenu->menuAction()->setVisible(false);
  // Captions and keys are parallel arrays: index 0 pairs Cut with Ctrl+X and index 3 pairs Delete
  // with the Delete key. A change to one needs the same change in the other.
  const std::array<const char*, 4> edit_captions = {"Cut", "Copy", "Paste", "Delete"};
  const std::array<QKeySequence, 4> edit_keys = {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
                                                 QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::Key_Delete)};
  for (int i = 0; i < 4; ++i) {
    m.EditItem[i] = Item(*m.EditMenu, ArrayName("EditItem", i), QLatin1String(edit_captions[i]), 0, kNormal,
                         edit_keys[i]);
  }

  m.MailMenu = TopMenu(bar, "MailMenu", QStringLiteral("&Mail"), 200);
  m.ReadMailMenu = Item(*m.MailMenu, "ReadMailMenu", QStringLiteral("Read &New Mail"), 210, kDisabled);
  Separator(*m.MailMenu, "Unused_002");
  m.ReadArchivesMenu = Item(*m.MailMenu, "ReadArchivesMenu", QStringLiteral("Read &Archives"), 220, kDisabled);

  m.OptionsMenu = TopMenu(bar, "OptionsMenu", QStringLiteral("&Options"), 300);
  m.ConfExitMenu = Item(*m.OptionsMenu, "ConfExitMenu", QStringLiteral("&Confirm Exit"), 310, option);
  // This item is invisible and disabled at once, so bringing it back takes both setVisible and
  // setEnabled.
  m.EncryptMenu = Item(*m.OptionsMenu, "EncryptMenu", QStringLiteral("&Encrypt Attachments"), 0,
                       option | kHidden | kDisabled);
  m.PlayWavMenu = Item(*m.OptionsMenu, "PlayWavMenu", QStringLiteral("&Mail Box Sound"), 320, option);
  m.PasswordMenu = Item(*m.OptionsMenu, "PasswordMenu", QStringLiteral("&Password Protect"), 330, option);
  m.StartMinMenu = Item(*m.OptionsMenu, "StartMinMenu", QStringLiteral("&Start Minimized"), 340, option);
  m.OnTopMenu = Item(*m.OptionsMenu, "OnTopMenu", QStringLiteral("Stay &On Top"), 350, option);
  m.ToolBarMenu = Item(*m.OptionsMenu, "ToolBarMenu", QStringLiteral("&Tool Bar"), 0, option | kHidden | kDisabled);
  Separator(*m.OptionsMenu, "Unused_004");
  m.CheckMailMenu = SubMenu(*m.OptionsMenu, "CheckMailMenu", QStringLiteral("Check Mail &Every ..."), 360);
  const std::array<const char*, 3> minutes = {"1 Minute", "5 Minutes", "10 Minutes"};
  // The index runs from 1 to match the item names, so slot 0 of MinuteMenu stays null and captions
  // are read at i - 1. For i = 1 that gives "1 Minute" with state 4 | 8 = 12, the one interval
  // ticked at the start. The items are not put in a QActionGroup here, so ticking one does not by
  // itself clear the others.
  for (int i = 1; i <= 3; ++i) {
    m.MinuteMenu[i] = Item(*m.CheckMailMenu, ArrayName("MinuteMenu", i), QLatin1String(minutes[i - 1]), 360,
                           option | (i == 1 ? kChecked : kNormal));
  }
  m.PrefServerMenu = SubMenu(*m.OptionsMenu, "PrefServerMenu", QStringLiteral("Pre&ferred Server"), 370);
  // The one server entry visible at the start. Slot 0 stays null here too, so a loop over
  // ServerMenu must begin at 1.
  m.ServerMenu[1] = Item(*m.PrefServerMenu, ArrayName("ServerMenu", 1), QStringLiteral("[Default_Server_Name]"), 370,
                         option);
  // The other seven entries exist from the start but are hidden and disabled, so an entry is put
  // to use by changing its caption and state, not by adding an action.
  for (int i = 2; i <= 8; ++i) {
    m.ServerMenu[i] = Item(*m.PrefServerMenu, ArrayName("ServerMenu", i), QStringLiteral("[Server_Name]"), 370,
                           option | kHidden | kDisabled);
  }

  m.HelpMenu = TopMenu(bar, "HelpMenu", QStringLiteral("&Help"), 0);
  m.HelpOnHelp = Item(*m.HelpMenu, "HelpOnHelp", QStringLiteral("&How To Use Help"), 0);
  m.HelpInfo = Item(*m.HelpMenu, "HelpInfo", QStringLiteral("&Kestrel Help"), 0);
  Separator(*m.HelpMenu, "Unused_006");
  m.Info = Item(*m.HelpMenu, "Info", QStringLiteral("&Information"), 0);
  m.About = Item(*m.HelpMenu, "About", QStringLiteral("&About Kestrel"), 0);
  m.TestMenu = Item(*m.HelpMenu, "TestMenu", QStringLiteral("Test Option"), 0, kHidden | kDisabled);
  // The struct holds plain pointers that own nothing; they are valid only as long as the bar and
  // its menus exist.
  return m;
}

}  // namespace ui
