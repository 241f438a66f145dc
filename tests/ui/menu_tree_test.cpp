// The menu tree as designed: names, captions, order, shortcuts, help
// contexts and initial states.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "find.h"
#include "scripted_desktop.h"
#include "ui/help_context.h"
#include "ui/master_form.h"

namespace {

// Flags combine in ItemRow::state. Each bit is compared in both directions, so a bit left out is
// asserted as well: state 0 means visible, enabled, not checkable, unchecked and not a separator.
enum : unsigned { kHidden = 1, kDisabled = 2, kCheckable = 4, kChecked = 8, kSeparator = 16 };

// One expected menu entry. For an entry that opens a submenu, the name and help context are those
// of the submenu. Help 0 stands for no context, and an empty shortcut for no shortcut.
struct ItemRow {
  const char* name;
  const char* caption;
  int help;
  unsigned state;
  const char* shortcut;
};

// A submenu appears in its parent as the submenu's own menu action, so the name is read from the
// QMenu. That lets a row such as CheckMailMenu sit in the list for OptionsMenu like a plain item.
QString NameOf(const QAction* action) {
  return action->menu() != nullptr ? action->menu()->objectName() : action->objectName();
}

int HelpOf(const QAction* action) {
  return action->menu() != nullptr ? ui::HelpContextOf(*action->menu()) : ui::HelpContextOf(*action);
}

// Compares entry by entry in position, so a missing, extra or moved item fails. It leaves the
// menu's visibility states as it found them, since callers go on using the same form.
void ExpectItems(const QMenu& menu, const std::vector<ItemRow>& rows) {
  const QList<QAction*> actions = menu.actions();
  // The sizes must agree before rows index into actions. A fatal failure here leaves only this
  // helper, and the calling test runs on.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(rows.size())) << menu.objectName().toStdString();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ItemRow& row = rows[i];
    const QAction* action = actions[static_cast<qsizetype>(i)];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NameOf(action).toStdString(), row.name);
    EXPECT_EQ(action->isSeparator(), (row.state & kSeparator) != 0);
    EXPECT_EQ(action->text().toStdString(), row.caption);
    EXPECT_EQ(HelpOf(action), row.help);
    EXPECT_EQ(action->isVisible(), (row.state & kHidden) == 0);
    // A hidden action reports itself disabled; its own state shows once it is made visible.
    QAction* shown = const_cast<QAction*>(action);
    // The visibility has to be read before the next line changes it. For EncryptMenu, hidden and
    // disabled, the entry is shown, read as disabled and hidden again.
    const bool hidden = !action->isVisible();
    shown->setVisible(true);
    EXPECT_EQ(action->isEnabled(), (row.state & kDisabled) == 0);
    shown->setVisible(!hidden);
    EXPECT_EQ(action->isCheckable(), (row.state & kCheckable) != 0);
    EXPECT_EQ(action->isChecked(), (row.state & kChecked) != 0);
    // Both sides are compared as key sequences, not as text. An empty string parses to an empty
    // sequence, which equals that of an action without a shortcut.
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
  }
}

// Every test gets a new form, so the changes some tests make to the menu bar, such as justifying
// Help or opening a mail view, do not reach the others.
class MenuTreeTest : public ::testing::Test {
 protected:
  // Declared before the form, which is built from it. Members are destroyed in reverse order, so
  // the desktop outlives the form.
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form{desktop};

  const QMenu& Menu(const char* name) { return ui_test::Find<QMenu>(form, QLatin1String(name)); }
};

TEST_F(MenuTreeTest, TopLevelMenusInOrderWithHelpContexts) {
  struct Top {
    const char* name;
    const char* caption;
    int help;
    bool visible;
    bool enabled;
  };
  // The Edit menu starts hidden yet enabled. It is the row that needs the show, read and restore
  // steps below, because a hidden action would report itself disabled.
  const std::vector<Top> expected = {{"FileMenu", "&File", 100, true, true},
                                     {"EditMenu", "&Edit", 0, false, true},
                                     {"MailMenu", "&Mail", 200, true, true},
                                     {"OptionsMenu", "&Options", 300, true, true},
                                     {"HelpMenu", "&Help", 0, true, true}};
  const QList<QAction*> tops = form.menuBar()->actions();
  ASSERT_EQ(tops.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const QAction* top = tops[static_cast<qsizetype>(i)];
    SCOPED_TRACE(expected[i].name);
    // Fatal, because the lines after it dereference the menu. A bare action or a separator among
    // the top entries stops the test here.
    ASSERT_NE(top->menu(), nullptr);
    EXPECT_EQ(top->menu()->objectName().toStdString(), expected[i].name);
    EXPECT_EQ(top->text().toStdString(), expected[i].caption);
    EXPECT_EQ(HelpOf(top), expected[i].help);
    EXPECT_EQ(top->isVisible(), expected[i].visible);
    QAction* shown = const_cast<QAction*>(top);
    const bool hidden = !top->isVisible();
    shown->setVisible(true);
    EXPECT_EQ(top->isEnabled(), expected[i].enabled);
    shown->setVisible(!hidden);
  }
}

TEST_F(MenuTreeTest, FileMenu) {
  // Separators are full rows with an empty caption and no help context. CloseEditMenu has context
  // 0 too, and the help key test at the end relies on that to see the File menu's 100 used
  // instead.
  ExpectItems(Menu("FileMenu"), {{"NewMailMenu", "&New Mail", 110, 0, ""},
                                 {"OpenMailMenu", "&Open Mail File", 120, 0, ""},
                                 {"SaveMailMenu", "&Save Mail", 10, kDisabled, ""},
                                 {"SaveMailAsMenu", "Save Mail &As", 12, kDisabled, ""},
                                 {"CloseEditMenu", "&Close Mail Window", 0, kDisabled, ""},
                                 {"Unused_003", "", 0, kSeparator, ""},
                                 {"PrintMenu", "&Print", 140, kDisabled, ""},
                                 {"NetPrnMenu", "Net&work Printers", 141, kHidden, ""},
                                 {"Unused_001", "", 0, kSeparator, ""},
                                 {"ExitProg", "E&xit", 150, 0, ""}});
}

TEST_F(MenuTreeTest, EditMenuWithShortcuts) {
  ExpectItems(Menu("EditMenu"), {{"EditItem(0)", "Cut", 0, 0, "Ctrl+X"},
                                 {"EditItem(1)", "Copy", 0, 0, "Ctrl+C"},
                                 {"EditItem(2)", "Paste", 0, 0, "Ctrl+V"},
                                 {"EditItem(3)", "Delete", 0, 0, "Del"}});
}

TEST_F(MenuTreeTest, MailMenu) {
  ExpectItems(Menu("MailMenu"), {{"ReadMailMenu", "Read &New Mail", 210, kDisabled, ""},
                                 {"Unused_002", "", 0, kSeparator, ""},
                                 {"ReadArchivesMenu", "Read &Archives", 220, kDisabled, ""}});
}

TEST_F(MenuTreeTest, OptionsMenuAndItsSubmenus) {
  const unsigned option = kCheckable;
  // CheckMailMenu and PrefServerMenu open submenus, so their names and contexts, 360 and 370, come
  // from the QMenu objects. The checkable entries carry no kChecked and must therefore start
  // unchecked.
  ExpectItems(Menu("OptionsMenu"), {{"ConfExitMenu", "&Confirm Exit", 310, option, ""},
                                    {"EncryptMenu", "&Encrypt Attachments", 0, option | kHidden | kDisabled, ""},
                                    {"PlayWavMenu", "&Mail Box Sound", 320, option, ""},
                                    {"PasswordMenu", "&Password Protect", 330, option, ""},
                                    {"StartMinMenu", "&Start Minimized", 340, option, ""},
                                    {"OnTopMenu", "Stay &On Top", 350, option, ""},
                                    {"ToolBarMenu", "&Tool Bar", 0, option | kHidden | kDisabled, ""},
                                    {"Unused_004", "", 0, kSeparator, ""},
                                    {"CheckMailMenu", "Check Mail &Every ...", 360, 0, ""},
                                    {"PrefServerMenu", "Pre&ferred Server", 370, 0, ""}});
  // Just the first interval is checked at the start. All three share the context of the menu they
  // are in.
  ExpectItems(Menu("CheckMailMenu"), {{"MinuteMenu(1)", "1 Minute", 360, option | kChecked, ""},
                                      {"MinuteMenu(2)", "5 Minutes", 360, option, ""},
                                      {"MinuteMenu(3)", "10 Minutes", 360, option, ""}});
  // Eight server entries exist from the start, but only the first is visible and enabled. The loop
  // adds the other seven, which differ in name alone.
  std::vector<ItemRow> servers = {{"ServerMenu(1)", "[Default_Server_Name]", 370, option, ""}};
  static const char* const kNames[] = {"ServerMenu(2)", "ServerMenu(3)", "ServerMenu(4)", "ServerMenu(5)",
                                       "ServerMenu(6)", "ServerMenu(7)", "ServerMenu(8)"};
  for (const char* name : kNames) {
    servers.push_back({name, "[Server_Name]", 370, option | kHidden | kDisabled, ""});
  }
  ExpectItems(Menu("PrefServerMenu"), servers);
}

TEST_F(MenuTreeTest, HelpMenuAndItsPlaceAtTheRightEnd) {
  ExpectItems(Menu("HelpMenu"), {{"HelpOnHelp", "&How To Use Help", 0, 0, ""},
                                 {"HelpInfo", "&Kestrel Help", 0, 0, ""},
                                 {"Unused_006", "", 0, kSeparator, ""},
                                 {"Info", "&Information", 0, 0, ""},
                                 {"About", "&About Kestrel", 0, 0, ""},
                                 {"TestMenu", "Test Option", 0, kHidden | kDisabled, ""}});
  // The contents are checked before this call, and the bar is changed by it: a separator goes in
  // ahead of Help. The second call must not add another.
  form.JustifyHelpMenu();
  form.JustifyHelpMenu();  // once is enough
  const QList<QAction*> tops = form.menuBar()->actions();
  // Five menus and one separator. With two separators the count would be 7, and the fixed
  // positions 4 and 5 used below would be wrong.
  ASSERT_EQ(tops.size(), 6);
  EXPECT_TRUE(tops[4]->isSeparator());
  EXPECT_EQ(tops[5]->menu(), &Menu("HelpMenu"));
  EXPECT_EQ(form.menuBar()->cornerWidget(Qt::TopRightCorner), nullptr);
  // The bar is drawn in the program's style like the rest of the window.
  const auto* style = qobject_cast<const QProxyStyle*>(form.menuBar()->style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name(), QApplication::style()->name());
  // Its button for menus that do not fit carries a picture.
  const QImage more = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, form.menuBar())
                          .pixmap(16, 16)
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32);
  // Counts the pixels that are more than half opaque, out of 16 by 16. A missing icon gives an
  // image of height 0, so the loops do not run and the count stays 0.
  int drawn = 0;
  for (int y = 0; y < more.height(); ++y) {
    for (int x = 0; x < more.width(); ++x) drawn += qAlpha(more.pixel(x, y)) > 128 ? 1 : 0;
  }
  EXPECT_GT(drawn, 8);
  // At the right end: the bar's last pixels belong to Help, and the gap
  // lies between it and Options.
  form.show();
  // Opening a mail view brings the Edit menu into the bar, so the gap is measured with that menu
  // taking up room too. The form is shown first so that the bar has a real layout to measure.
  form.ShowMailView({ui::MailViewKind::Untitled, "[Untitled]", "", "", "", ""});
  const QRect help = form.menuBar()->actionGeometry(tops[5]);
  const QRect options = form.menuBar()->actionGeometry(tops[3]);
  // Up to about 12 pixels may remain beside Help. In a bar 600 wide, its right edge must be at 588
  // or beyond.
  EXPECT_GE(help.right(), form.menuBar()->width() - 12);
  // The gap has to be wider than Help itself. If Options ends at 250 and Help is 50 wide, Help
  // must start after 300, which ordinary spacing between menus would not give.
  EXPECT_GT(help.left(), options.right() + help.width());
}

// Left and Right walk across every shown and enabled menu, Help included,
// and wrap.
TEST_F(MenuTreeTest, ArrowKeysWalkAcrossAllMenusIncludingHelp) {
  // Puts the separator between Options and Help, so the walk also shows that the arrow keys pass
  // over it.
  form.JustifyHelpMenu();
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QMenuBar& bar = *form.menuBar();
  // Returns a placeholder name when no popup is open, so a step that opens nothing shows up as a
  // readable mismatch in the list.
  auto open_menu = [&] {
    QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return popup != nullptr ? popup->objectName().toStdString() : std::string("(none)");
  };
  // The target is looked up again for each key, because a step closes one popup and opens another.
  // With none open, the key goes to the bar.
  auto walk = [&](Qt::Key key, int steps) {
    std::vector<std::string> seen;
    for (int i = 0; i < steps; ++i) {
      QWidget* target = QApplication::activePopupWidget();
      QTest::keyClick(target != nullptr ? target : static_cast<QWidget*>(&bar), key);
      seen.push_back(open_menu());
    }
    return seen;
  };
  // The order matters: the mail view opened in the second pass is not closed again, so the pass
  // without it must come first.
  for (bool mail_view : {false, true}) {
    if (mail_view) {
      form.ShowMailView({ui::MailViewKind::Untitled, "[Untitled]", "", "", "", ""});
    }
    bar.setActiveAction(form.Menus().FileMenu->menuAction());
    ASSERT_EQ(open_menu(), "FileMenu");
    // The last of the four steps wraps from Help to File. Without a mail view Edit is hidden and
    // skipped; with one, Edit is included and Mail drops out.
    const std::vector<std::string> right = mail_view ? std::vector<std::string>{"EditMenu", "OptionsMenu", "HelpMenu",
                                                                                "FileMenu"}  // Mail disabled
                                                     : std::vector<std::string>{"MailMenu", "OptionsMenu", "HelpMenu",
                                                                                "FileMenu"};
    EXPECT_EQ(walk(Qt::Key_Right, static_cast<int>(right.size())), right) << "mail view " << mail_view;
    // The walk to the right ended on File, the first menu, so one step to the left has to wrap to
    // Help.
    EXPECT_EQ(walk(Qt::Key_Left, 1), std::vector<std::string>{"HelpMenu"}) << "mail view " << mail_view;
    // The first Escape closes the popup and the second takes the keyboard focus off the bar, so
    // the next pass starts with no menu active.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTest::keyClick(&bar, Qt::Key_Escape);
  }
}

}  // namespace

namespace {

TEST(MenuHelp, TheHelpKeyInAMenuAsksForTheHighlightedItemOrItsMenu) {
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  form.show();
  form.SetWindowHelpContext(ui::kCompactHelpContext);
  std::vector<int> asked;
  QObject::connect(&form, &ui::MasterForm::HelpRequested, [&](int context) { asked.push_back(context); });
  const ui::MenuTree& m = form.Menus();

  // Opens the menu, highlights the item and presses F1 in the popup itself. The menu is hidden
  // afterwards so that the next press starts with no popup left over.
  auto press_in = [&](QMenu* menu, QAction* item) {
    menu->popup(form.mapToGlobal(QPoint(0, 0)));
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_F1);
    menu->hide();
  };
  press_in(m.FileMenu, m.OpenMailMenu);
  press_in(m.FileMenu, m.CloseEditMenu);  // no context of its own: the File menu's
  press_in(m.CheckMailMenu, m.MinuteMenu[2]);
  press_in(m.HelpMenu, m.About);  // nothing in the Help menu: the window's
  // The highlighted entry opens a submenu, so the answer is that submenu's own 360 and not the 300
  // of the Options menu around it.
  press_in(m.OptionsMenu, m.CheckMailMenu->menuAction());
  // The whole list is compared, so each press must ask exactly once and in order. The 10 is the
  // window's context, reached because About and the Help menu both have 0.
  EXPECT_EQ(asked, (std::vector<int>{120, 100, 360, 10, 360}));
}

}  // namespace
