// ShowMailView for each kind of message, CloseMessageView, and the guard
// that keeps a received message from being typed over.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "find.h"
#include "scripted_desktop.h"
#include "ui/fonts.h"
#include "ui/master_form.h"
#include "ui/text.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace {

using Names = std::set<std::string>;
using Kind = ui::MailViewKind;

// Drives one MasterForm through ShowMailView and CloseMessageView and checks what the user then
// sees and can do. The fixture puts the compact window at a known place, and its helpers reduce
// the form's state to sets of control names that compare directly with the expected ones. A
// parameterized test runs one row per message kind on a fresh form, while the other tests chain
// several calls to check what carries over from one view to the next. Further tests type into the
// body and comment fields to check the read-only guard and the length limits.
const std::vector<std::string> kControls = {"MailCommentField",
                                            "Text1",
                                            "RecipientField",
                                            "SaveMailButton",
                                            "SendMailButton",
                                            "CloseEditButton",
                                            "NextMailButton",
                                            "ReplyMailButton",
                                            "ExtractFileButton",
                                            "MailFileNameField",
                                            "MailerInfo",
                                            "Label1",
                                            "Label2",
                                            "Message",
                                            "Label3",
                                            "MailFromField",
                                            "Label4",
                                            "DateStampField",
                                            "Label5"};
// A control that belongs in the Enabled() comparison has to be listed here, because a name missing
// from the list is not looked at.
const std::vector<std::string> kEnablable = {"MailCommentField", "SaveMailButton", "SendMailButton",
                                             "CloseEditButton",  "NextMailButton", "ReplyMailButton"};
const std::vector<std::string> kFileItems = {"NewMailMenu",    "OpenMailMenu",  "SaveMailMenu",
                                             "SaveMailAsMenu", "CloseEditMenu", "PrintMenu"};

// GoogleTest builds a new fixture for each test, so no view state passes from one test to another.
class MailViewTest : public ::testing::Test {
 protected:
  // The saved position must be set before PlaceCompactView, which puts the window there: 1500 and
  // 3000 twips become 100 and 200 px. The screen size, also in twips, is what the enlarged view is
  // centred on.
  void SetUp() override {
    desktop.screen = {19200, 14400};
    form.SetSavedPosition(1500, 3000);
    form.PlaceCompactView();
    form.show();
  }

  // The file name field shows what the caller gives, a marker or a name.
  static ui::MailViewContent Content(ui::MailViewKind kind, const std::string& name) {
    // The comment is padded with spaces on purpose, as the expected rows hold it without them. The
    // body uses CR LF, which the text widget gives back as a single "\n".
    return {kind, name, "First line\r\nSecond line", "Lunch on Friday?              ", "JSMITH", "07-03-1995 09:05"};
  }

  QWidget& Control(const std::string& name) { return ui_test::Find<QWidget>(form, QString::fromStdString(name)); }
  QAction& Item(const std::string& name) { return ui_test::Find<QAction>(form, QString::fromStdString(name)); }
  ui::LimitedTextEdit& Body() { return *form.Controls().Text1; }

  // isVisibleTo asks whether a control would show if the form did, so it also works for a form
  // that is not on screen. A hidden container between the two makes the control count as hidden.
  Names Visible() {
    Names names;
    for (const std::string& name : kControls) {
      if (Control(name).isVisibleTo(&form)) {
        names.insert(name);
      }
    }
    return names;
  }
  // A hidden control is left out even if it is enabled, so the set holds what the user can really
  // use.
  Names Enabled() {
    Names names;
    for (const std::string& name : kEnablable) {
      if (Control(name).isVisibleTo(&form) && Control(name).isEnabled()) {
        names.insert(name);
      }
    }
    return names;
  }
  // Looks only at the enabled state, so a disabled item drops out of the set whether or not its
  // menu shows.
  Names EnabledFileItems() {
    Names names;
    for (const std::string& name : kFileItems) {
      if (Item(name).isEnabled()) {
        names.insert(name);
      }
    }
    return names;
  }

  // The form is given a reference to the desktop, so the desktop is declared first: it is built
  // before the form and destroyed after it.
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form{desktop};
};

// One expected outcome of ShowMailView. The name is passed in as the file name and is also used to
// print the row and to name the test; focus is the object name of the control that should hold the
// focus.
struct KindRow {
  ui::MailViewKind kind;
  const char* name;
  Names visible;
  Names enabled;
  Names file_items;
  const char* focus;
  const char* comment;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KindRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const KindRow& row, std::ostream* os) { *os << row.name; }

// The controls shown by each of the five kinds; a row adds its own buttons, and the header where
// the kind has one.
const Names kAlways = {"Label1", "Label2", "MailFileNameField", "MailCommentField", "Text1", "Message"};
const Names kHeader = {"Label3", "Label4", "Label5", "DateStampField", "RecipientField", "MailFromField"};

// Takes the first set by value, so the shared constants are not changed, and calls can be nested
// to join three sets.
Names Plus(Names a, const Names& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class MailViewKinds : public MailViewTest, public ::testing::WithParamInterface<KindRow> {};

// Checks visibility, enabled state, menus, focus and field contents after a single ShowMailView on
// a new form. The sender and date are filled in even for the kinds that keep those fields hidden.
TEST_P(MailViewKinds, ShowsAndEnablesWhatTheKindNeeds) {
  const KindRow& row = GetParam();
  form.ShowMailView(Content(row.kind, row.name));

  EXPECT_EQ(Visible(), row.visible);
  EXPECT_EQ(Enabled(), row.enabled);
  EXPECT_EQ(EnabledFileItems(), row.file_items);
  EXPECT_TRUE(form.Menus().EditMenu->menuAction()->isVisible());
  EXPECT_FALSE(form.Menus().MailMenu->menuAction()->isEnabled());
  // The assertion ends the test here if nothing has the focus, since the next line uses the
  // pointer.
  ASSERT_NE(form.focusWidget(), nullptr);
  EXPECT_EQ(form.focusWidget()->objectName().toStdString(), row.focus);

  EXPECT_EQ(form.Controls().MailFileNameField->text().toStdString(), row.name);
  EXPECT_EQ(form.Controls().MailCommentField->text().toStdString(), row.comment);
  EXPECT_EQ(form.Controls().MailFromField->text(), QStringLiteral("JSMITH"));
  EXPECT_EQ(form.Controls().DateStampField->text(), QStringLiteral("07-03-1995 09:05"));
  EXPECT_EQ(Body().toPlainText(), QStringLiteral("First line\nSecond line"));
  // QFontInfo describes the font really matched on this system, whereas QFont would only repeat
  // the one requested.
  EXPECT_TRUE(QFontInfo(Body().font()).fixedPitch());
  EXPECT_FALSE(Body().font().bold());
}

// Reading is the only row with NextMailButton and ReplyMailButton and without the editing buttons.
// Reply shows SaveMailButton but leaves it disabled, along with both save items. Untitled drops
// the comment it is given, while the other kinds keep it trimmed. Archive is the only editable
// kind that disables the items for new and open mail.
INSTANTIATE_TEST_SUITE_P(
    EachKind, MailViewKinds,
    ::testing::Values(
        KindRow{Kind::Reading,
                "[NewMail]",
                Plus(Plus(kAlways, kHeader), {"NextMailButton", "ReplyMailButton"}),
                {"NextMailButton", "ReplyMailButton"},
                {"PrintMenu"},
                "NextMailButton",
                "Lunch on Friday?"},
        KindRow{Kind::Reply,
                "[Reply]",
                Plus(kAlways, {"SaveMailButton", "SendMailButton", "CloseEditButton"}),
                {"MailCommentField", "SendMailButton", "CloseEditButton"},
                {"NewMailMenu", "OpenMailMenu", "CloseEditMenu", "PrintMenu"},
                "MailCommentField",
                "Lunch on Friday?"},
        KindRow{Kind::Untitled,
                "[Untitled]",
                Plus(kAlways, {"SaveMailButton", "SendMailButton", "CloseEditButton"}),
                {"MailCommentField", "SaveMailButton", "SendMailButton", "CloseEditButton"},
                {"NewMailMenu", "OpenMailMenu", "SaveMailMenu", "SaveMailAsMenu", "CloseEditMenu", "PrintMenu"},
                "MailCommentField",
                ""},
        KindRow{Kind::Archive,
                "[Archive]",
                Plus(Plus(kAlways, kHeader), {"SaveMailButton", "SendMailButton", "CloseEditButton"}),
                {"MailCommentField", "SaveMailButton", "SendMailButton", "CloseEditButton"},
                {"SaveMailMenu", "SaveMailAsMenu", "CloseEditMenu", "PrintMenu"},
                "MailCommentField",
                "Lunch on Friday?"},
        KindRow{Kind::MailFile,
                "LETTER.NTS",
                Plus(kAlways, {"SaveMailButton", "SendMailButton", "CloseEditButton"}),
                {"MailCommentField", "SaveMailButton", "SendMailButton", "CloseEditButton"},
                {"NewMailMenu", "OpenMailMenu", "SaveMailMenu", "SaveMailAsMenu", "CloseEditMenu", "PrintMenu"},
                "MailCommentField",
                "Lunch on Friday?"}),
    [](const ::testing::TestParamInfo<KindRow>& row) {
      // Test names may hold only letters, digits and underscores and must be unique, so other
      // characters are dropped: "[NewMail]" becomes "NewMail" and "LETTER.NTS" becomes
      // "LETTERNTS". The cast is needed because isalnum is undefined for negative char values.
      std::string name;
      for (char ch : std::string(row.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
          name += ch;
        }
      }
      return name;
    });

// The saved position stays at the compact place while the window itself moves. Halving the height
// left over, 9165, gives 4582 in whole twips.
TEST_F(MailViewTest, EnlargesCentredAndRemembersTheCompactPlace) {
  EXPECT_EQ(form.frameGeometry(), QRect(100, 200, 240, 100));
  form.ShowMailView(Content(Kind::Untitled, "[Untitled]"));
  EXPECT_EQ(form.SavedLeft(), 1500);
  EXPECT_EQ(form.SavedTop(), 3000);
  // (19200 - 9100) / 2 and (14400 - 5235) / 2 twips.
  EXPECT_EQ(form.frameGeometry(),
            QRect(ui::TwipsToPixels(5050), ui::TwipsToPixels(4582), ui::TwipsToPixels(9100), ui::TwipsToPixels(5235)));
  EXPECT_TRUE(form.MailViewShows());
}

// Reading shows message after message and a reply, each through ShowMailView;
// the compact view still comes back where it was, not where the mail view sat.
TEST_F(MailViewTest, ShowingAnotherMessageKeepsTheCompactPlace) {
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  form.ShowMailView(Content(Kind::Reply, "[Reply]"));
  EXPECT_EQ(form.SavedLeft(), 1500);
  EXPECT_EQ(form.SavedTop(), 3000);
  form.CloseMessageView();
  EXPECT_EQ(form.frameGeometry(), QRect(100, 200, 240, 100));
}

// On a new form this kind shows no header, as its row above expects. After an archived message the
// header stays, so what is visible depends on the view shown before.
TEST_F(MailViewTest, AFileNameLeavesTheHeaderFieldsAsTheyWere) {
  form.ShowMailView(Content(Kind::Archive, "[Archive]"));
  form.ShowMailView(Content(Kind::MailFile, "LETTER.NTS"));
  for (const std::string& name : kHeader) {
    EXPECT_TRUE(Control(name).isVisibleTo(&form)) << name;
  }
}

TEST_F(MailViewTest, CloseMessageViewRestoresTheCompactViewAtTheSavedPlace) {
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  // Differs from the place set in SetUp, so a position remembered elsewhere would give 100, 200
  // instead of the expected 200, 100.
  form.SetSavedPosition(3000, 1500);  // as if the compact window had been elsewhere
  form.CloseMessageView();

  EXPECT_EQ(form.frameGeometry(), QRect(200, 100, 240, 100));
  EXPECT_FALSE(form.MailViewShows());
  // The three editing buttons are visible again although Reading had hidden them, but they come
  // back disabled.
  EXPECT_EQ(Visible(), Names({"MailerInfo", "Message", "SaveMailButton", "SendMailButton", "CloseEditButton"}));
  EXPECT_FALSE(Control("SaveMailButton").isEnabled());
  EXPECT_FALSE(Control("SendMailButton").isEnabled());
  EXPECT_FALSE(Control("CloseEditButton").isEnabled());
  EXPECT_EQ(EnabledFileItems(), Names({"NewMailMenu", "OpenMailMenu"}));
  EXPECT_FALSE(form.Menus().EditMenu->menuAction()->isVisible());
  EXPECT_TRUE(form.Menus().MailMenu->menuAction()->isEnabled());
  // The caller's CurrentMailFile is not the view's to clear.
  EXPECT_EQ(form.Controls().MailFileNameField->text(), QStringLiteral("[NewMail]"));
}

TEST_F(MailViewTest, TypingIntoAReceivedMessageChangesNothing) {
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  const QString before = Body().toPlainText();
  // The clipboard is filled first so that the paste attempts below have something to insert.
  QApplication::clipboard()->setText(QStringLiteral("PASTED"));
  Body().moveCursor(QTextCursor::End);
  QTest::keyClicks(&Body(), QStringLiteral("typed over"));
  QTest::keyClick(&Body(), Qt::Key_Backspace);
  QTest::keyClick(&Body(), Qt::Key_Return);
  // Home puts the caret before "Second line", so Delete has a character ahead of it. Backspace was
  // tried at the end of the text for the same reason.
  QTest::keyClick(&Body(), Qt::Key_Home);
  QTest::keyClick(&Body(), Qt::Key_Delete);
  QTest::keyClick(&Body(), Qt::Key_V, Qt::ControlModifier);
  // Selects the whole second line, which gives the cuts something to remove and the pastes
  // something to replace.
  QTest::keyClick(&Body(), Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClick(&Body(), Qt::Key_X, Qt::ControlModifier);
  // Calls the slots directly, as a menu command could, so the guard is tested apart from the key
  // handling.
  Body().paste();
  Body().cut();
  EXPECT_EQ(Body().toPlainText(), before);
  // The caret still moves, so the text can be selected and copied.
  EXPECT_EQ(Body().textCursor().selectedText(), QStringLiteral("Second line"));
}

// The guard set for a received message must be lifted by the next ShowMailView, since both use the
// same body widget.
TEST_F(MailViewTest, AComposedMessageCanBeTypedAfterAReceivedOne) {
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  form.ShowMailView(Content(Kind::Reply, "[Reply]"));
  Body().moveCursor(QTextCursor::End);
  QTest::keyClicks(&Body(), QStringLiteral("!"));
  EXPECT_EQ(Body().toPlainText(), QStringLiteral("First line\nSecond line!"));
}

TEST_F(MailViewTest, EscapePressesCloseEditButtonOnlyWhenItShows) {
  int pressed = 0;
  // Counts clicks over both views: Reading hides the button and must add none, then Escape adds
  // one from the comment field and one from the body.
  QObject::connect(form.Controls().CloseEditButton, &QPushButton::clicked, [&] { ++pressed; });
  form.ShowMailView(Content(Kind::Reading, "[NewMail]"));
  QTest::keyClick(form.Controls().NextMailButton, Qt::Key_Escape);
  EXPECT_EQ(pressed, 0);
  form.ShowMailView(Content(Kind::Untitled, "[Untitled]"));
  QTest::keyClick(form.Controls().MailCommentField, Qt::Key_Escape);
  QTest::keyClick(&Body(), Qt::Key_Escape);
  EXPECT_EQ(pressed, 2);
}

TEST_F(MailViewTest, LimitsOfTheCommentAndTheBody) {
  form.ShowMailView(Content(Kind::Untitled, "[Untitled]"));
  // The field starts empty because an untitled message ignores the comment it is given, so exactly
  // 30 of the 40 typed characters remain.
  QTest::keyClicks(form.Controls().MailCommentField, QString(40, QLatin1Char('c')));
  EXPECT_EQ(form.Controls().MailCommentField->text().size(), 30);

  // Line breaks count two, as they are stored (CR LF).
  Body().setPlainText(QString(9990, QLatin1Char('b')) + QStringLiteral("\n\n\n"));
  // 9990 letters and three line breaks of two make 9996, which leaves room for four of the nine
  // digits typed next. At 10000 the Return key is refused as well.
  EXPECT_EQ(Body().StoredLength(), 9996);
  Body().moveCursor(QTextCursor::End);
  QTest::keyClicks(&Body(), QStringLiteral("123456789"));
  EXPECT_EQ(Body().StoredLength(), 10000);
  EXPECT_TRUE(Body().toPlainText().endsWith(QStringLiteral("\n\n\n1234")));
  QTest::keyClick(&Body(), Qt::Key_Return);
  EXPECT_EQ(Body().StoredLength(), 10000);
  // Text set directly on the widget is cut to the limit, unlike text shown through ShowMailView,
  // which the next test finds uncut.
  Body().setPlainText(QString(10010, QLatin1Char('p')));
  EXPECT_EQ(Body().StoredLength(), 10000);
}

// The limit holds what the user enters, as the old edit control's did: a
// message of 400 lines is shown whole, and nothing can be typed onto it.
TEST_F(MailViewTest, ALongerMessageIsShownWhole) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    // Neighbouring lines use different letters, so a lost or swapped line would show in the
    // comparison below.
    text += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
  }
  // Drops the last CR LF, leaving 400 * 72 - 2 = 28798 characters, far above the typing limit.
  text.resize(text.size() - 2);
  form.ShowMailView({Kind::MailFile, "LETTER.NTS", text, "", "", ""});
  EXPECT_EQ(Body().StoredLength(), static_cast<int>(text.size()));
  // The round trip has to restore CR LF from the widget's single line breaks to equal the text
  // that went in.
  EXPECT_EQ(ui::BodyToCp1252(Body().toPlainText()), text);
  Body().moveCursor(QTextCursor::End);
  QTest::keyClicks(&Body(), QStringLiteral("more"));
  EXPECT_EQ(Body().StoredLength(), static_cast<int>(text.size()));
  // Deleting must still work above the limit: one character goes, though the text remains far too
  // long to type into.
  QTest::keyClick(&Body(), Qt::Key_Backspace);
  EXPECT_EQ(Body().StoredLength(), static_cast<int>(text.size()) - 1);
}

// Uses its own form, never shown or given a message, because SetUp has already placed and shown
// the fixture's.
TEST_F(MailViewTest, DesignStateShowsOnlyTheStatusLabelAndLine) {
  testing_support::ScriptedDesktop other;
  ui::MasterForm fresh(other);
  // Only the compact view's controls are there before the mail view is first used.
  EXPECT_FALSE(fresh.MailViewBuilt());
  EXPECT_EQ(fresh.findChild<QWidget*>(QStringLiteral("Text1")), nullptr);
  // The first call builds the mail view's controls. The loop below needs them, as it looks up
  // names that did not exist before.
  fresh.Controls();
  EXPECT_TRUE(fresh.MailViewBuilt());
  Names visible;
  for (const std::string& name : kControls) {
    if (ui_test::Find<QWidget>(fresh, QString::fromStdString(name)).isVisibleTo(&fresh)) {
      visible.insert(name);
    }
  }
  EXPECT_EQ(visible, Names({"MailerInfo", "Message"}));
  EXPECT_FALSE(ui_test::Find<QWidget>(fresh, QStringLiteral("Mail")).isVisibleTo(&fresh));
  EXPECT_FALSE(ui_test::Find<QWidget>(fresh, QStringLiteral("NoMail")).isVisibleTo(&fresh));
  EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Kestrel"));
  EXPECT_FALSE(fresh.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(fresh.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(fresh.frameGeometry(),
            QRect(ui::TwipsToPixels(1404), ui::TwipsToPixels(2328), ui::TwipsToPixels(9780), ui::TwipsToPixels(4572)));
}

}  // namespace
