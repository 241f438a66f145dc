// The help window on the program's help file: every help context the windows
// use opens at its own topic, the search box finds words, Escape closes.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <set>

#include "platform/qt/help_window.h"
#include "scripted_desktop.h"
#include "ui/help_context.h"
#include "ui/master_form.h"
#include "windows.h"

namespace {

const QString kHelpFile = QStringLiteral(KESTREL_HELP_FILE);

// The block that carries the anchor `name`; an invalid block when none does.
QTextBlock AnchorBlock(const QTextDocument& document, const QString& name) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().anchorNames().contains(name)) {
        return block;
      }
    }
  }
  return {};
}

// The words of a topic: from its heading to the next heading.
int TopicWords(QTextBlock heading) {
  int words = 0;
  for (QTextBlock block = heading.next(); block.isValid() && block.blockFormat().headingLevel() == 0;
       block = block.next()) {
    words += static_cast<int>(block.text().split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
  }
  return words;
}

// The topic's heading lies in the visible part of the text.
bool HeadingIsShown(const QTextBrowser& browser, const QTextBlock& heading) {
  const QRectF rect = browser.document()->documentLayout()->blockBoundingRect(heading);
  const int top = browser.verticalScrollBar()->value();
  return rect.top() >= top - 1 && rect.bottom() <= top + browser.viewport()->height();
}

// Every help context a form, a control or a menu item carries, and those
// other windows ask for: help on help and contents (0, 1), the print setup,
// attachment and extract dialogs (440, 450, 460).
std::set<int> ContextsInUse() {
  std::set<int> contexts = {0, 1, 440, 450, 460};
  auto add_all = [&](const QObject& root) {
    QList<const QObject*> objects = {&root};
    for (const QObject* child : root.findChildren<QObject*>()) {
      objects.push_back(child);
    }
    for (const QObject* object : objects) {
      if (const int context = ui::HelpContextOf(*object)) {
        contexts.insert(context);
      }
    }
  };
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  add_all(form);
  contexts.insert({ui::kCompactHelpContext, ui::kMailViewHelpContext});
  for (const auto& entry : ui_test::AllDialogs()) {
    add_all(*entry.make());
  }
  return contexts;
}

TEST(HelpWindow, EveryContextInUseOpensAtItsOwnTopic) {
  const std::set<int> contexts = ContextsInUse();
  // The forms were read: the menu's, the dialogs' and the buttons' contexts are there.
  for (int context : {100, 131, 141, 220, 330, 370, 420}) {
    EXPECT_EQ(contexts.count(context), 1u) << context;
  }
  platform::qt::HelpWindow window;
  window.resize(600, 400);
  for (int context : contexts) {
    ASSERT_TRUE(window.Open(kHelpFile, context));
    const QString anchor = QStringLiteral("context-%1").arg(context);
    EXPECT_EQ(window.Browser().source().fragment(), anchor);
    const QTextBlock heading = AnchorBlock(*window.Browser().document(), anchor);
    ASSERT_TRUE(heading.isValid()) << "no topic for help context " << context;
    EXPECT_GT(heading.blockFormat().headingLevel(), 0) << context;
    EXPECT_GE(TopicWords(heading), 25) << "topic " << context << " " << heading.text().toStdString();
    EXPECT_TRUE(HeadingIsShown(window.Browser(), heading)) << context;
  }
}

TEST(HelpWindow, OneWindowOpensAtEachContextAskedFor) {
  platform::qt::HelpWindow window;
  window.resize(600, 400);
  ASSERT_TRUE(window.Open(kHelpFile, 400));
  EXPECT_TRUE(window.isVisible());
  const QTextBlock sending = AnchorBlock(*window.Browser().document(), QStringLiteral("context-400"));
  EXPECT_EQ(sending.text(), QStringLiteral("Sending Mail"));
  EXPECT_TRUE(HeadingIsShown(window.Browser(), sending));
  const int sending_top = window.Browser().verticalScrollBar()->value();

  ASSERT_TRUE(window.Open(kHelpFile, 130));
  const QTextBlock saving = AnchorBlock(*window.Browser().document(), QStringLiteral("context-130"));
  EXPECT_EQ(saving.text(), QStringLiteral("Saving a Message"));
  EXPECT_TRUE(HeadingIsShown(window.Browser(), saving));
  EXPECT_FALSE(HeadingIsShown(window.Browser(), sending));
  EXPECT_LT(window.Browser().verticalScrollBar()->value(), sending_top);

  // The contents start at the top; a file that cannot be read changes nothing.
  ASSERT_TRUE(window.Open(kHelpFile, -1));
  EXPECT_EQ(window.Browser().verticalScrollBar()->value(), 0);
  EXPECT_FALSE(window.Open(QStringLiteral("/nonexistent/Kestrel.HLP"), 400));
  EXPECT_EQ(window.Browser().verticalScrollBar()->value(), 0);
  EXPECT_TRUE(window.Browser().source().fileName() == QStringLiteral("Kestrel.HLP"));
}

TEST(HelpWindow, SearchFindsTheNextOccurrenceFromTheTopicShown) {
  platform::qt::HelpWindow window;
  window.resize(600, 400);
  ASSERT_TRUE(window.Open(kHelpFile, 420));
  const int topic = AnchorBlock(*window.Browser().document(), QStringLiteral("context-420")).position();

  // Typed into the box and Enter: the first "password" at or after the topic.
  QTest::keyClicks(&window.SearchField(), QStringLiteral("PASSWORD"));
  QTest::keyClick(&window.SearchField(), Qt::Key_Return);
  const QTextCursor first = window.Browser().textCursor();
  EXPECT_EQ(first.selectedText().toLower(), QStringLiteral("password"));
  EXPECT_GE(first.selectionStart(), topic);
  EXPECT_LT(first.selectionStart(), topic + 120);
  EXPECT_TRUE(window.SearchStatus().text().isEmpty());

  // F3 goes on to the next one.
  QTest::keyClick(&window.SearchField(), Qt::Key_F3);
  EXPECT_GT(window.Browser().textCursor().selectionStart(), first.selectionStart());
  EXPECT_EQ(window.Browser().textCursor().selectedText().toLower(), QStringLiteral("password"));

  // From the last occurrence the search goes on at the beginning.
  ASSERT_TRUE(window.Open(kHelpFile, 460));
  ASSERT_TRUE(window.FindNext(QStringLiteral("Warrning Attachment Lost")));
  ASSERT_TRUE(window.FindNext(QStringLiteral("Kestrel")));
  EXPECT_LT(window.Browser().textCursor().selectionStart(), topic);

  // A word that is nowhere: the box says so and the selection stays.
  const int before = window.Browser().textCursor().selectionStart();
  window.SearchField().setText(QStringLiteral("zebra"));
  QTest::keyClick(&window.SearchField(), Qt::Key_Return);
  EXPECT_EQ(window.SearchStatus().text(), QStringLiteral("\"zebra\" was not found."));
  EXPECT_EQ(window.Browser().textCursor().selectionStart(), before);
}

TEST(HelpWindow, ContentsAndBackButtons) {
  platform::qt::HelpWindow window;
  window.resize(600, 400);
  auto& back = *window.findChild<QPushButton*>(QStringLiteral("HelpBackButton"));
  auto& contents = *window.findChild<QPushButton*>(QStringLiteral("HelpContentsButton"));
  EXPECT_FALSE(contents.isEnabled());
  ASSERT_TRUE(window.Open(kHelpFile, 450));
  EXPECT_FALSE(back.isEnabled());
  QTest::mouseClick(&contents, Qt::LeftButton);
  EXPECT_EQ(window.Browser().verticalScrollBar()->value(), 0);
  EXPECT_TRUE(window.Browser().source().fragment().isEmpty());
  ASSERT_TRUE(back.isEnabled());
  QTest::mouseClick(&back, Qt::LeftButton);
  EXPECT_EQ(window.Browser().source().fragment(), QStringLiteral("context-450"));
  EXPECT_TRUE(
      HeadingIsShown(window.Browser(), AnchorBlock(*window.Browser().document(), QStringLiteral("context-450"))));
}

TEST(HelpWindow, EscapeClosesAndTheWindowOpensAgain) {
  platform::qt::HelpWindow window;
  ASSERT_TRUE(window.Open(kHelpFile, 10));
  QTest::keyClick(&window.Browser(), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  ASSERT_TRUE(window.Open(kHelpFile, 220));
  EXPECT_TRUE(window.isVisible());
  QTest::keyClick(&window.SearchField(), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());

  window.OpenHelpOnHelp();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.Browser().toPlainText().contains(QStringLiteral("Escape closes the help window")));
}

TEST(HelpWindow, IsPlacedBesideItsOwnerOnTheScreen) {
  const QRect screen(0, 0, 1280, 960);
  const QSize help(600, 560);
  struct Case {
    QRect owner;
    QRect at;
  } cases[] = {
      {{200, 134, 240, 100}, {440, 134, 600, 560}},  // on its right
      {{900, 134, 240, 100}, {300, 134, 600, 560}},  // no room on the right: on its left
      {{100, 800, 240, 100}, {340, 400, 600, 560}},  // on its right, moved up onto the screen
      {{0, 0, 1280, 300}, {0, 300, 600, 560}},       // as wide as the screen: below
      {{0, 660, 1280, 300}, {0, 100, 600, 560}},     // at the bottom: above
      {{516, 430, 240, 100}, {756, 400, 524, 560}},  // room nowhere: the wider side, narrowed
      {{0, 0, 1280, 960}, {680, 0, 600, 560}},       // the whole screen: on it wherever it fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::qt::PlaceBeside(c.owner, help, screen), c.at)
        << c.owner.x() << "," << c.owner.y() << " " << c.owner.width() << "x" << c.owner.height();
  }
}

}  // namespace
