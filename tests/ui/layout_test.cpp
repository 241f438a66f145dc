// What a user sees: every caption and field text fits its control at the
// designed sizes, controls sit at their designed places, and the tab key
// visits controls in their designed order.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "find.h"
#include "scripted_desktop.h"
#include "ui/fonts.h"
#include "ui/form_builder.h"
#include "ui/master_form.h"
#include "ui/splash.h"
#include "ui/twips.h"
#include "ui/widgets.h"
#include "windows.h"

namespace {

// Builds the program's dialogs and main window and checks what their widgets would draw. Overflows
// measures texts with the control's own font and the active style and returns one Describe message
// per text that is too large, so a test can report them together. TabVisits walks Qt's focus chain
// and ExpectTabOrder judges the order it finds. The dialog tests take fresh windows from
// ui_test::AllDialogs, while the main window is built on a ScriptedDesktop that must outlive it.
// Designed places are given in twips and compared in pixels, and the last tests pin down the
// choice of fonts.
std::string Describe(const QWidget& widget, int needed, int has, const char* what) {
  return widget.window()->objectName().toStdString() + "." + widget.objectName().toStdString() + ": " + what +
         " needs " + std::to_string(needed) + " px, has " + std::to_string(has);
}

// Every line of a label's text, every button's and check box's caption and
// every text box's text fits inside its control.
std::vector<std::string> Overflows(const QWidget& window) {
  // Hidden controls are measured too, since findChildren does not look at visibility. A text that
  // exactly fills its control passes, because only needed > has is reported.
  std::vector<std::string> out;
  auto check = [&](const QWidget& w, int needed, int has, const char* what) {
    if (needed > has) {
      out.push_back(Describe(w, needed, has, what));
    }
  };
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    // Leaves out picture holders, which have no text, and labels without an object name.
    if (label->text().isEmpty() || label->objectName().isEmpty()) {
      continue;
    }
    const QFontMetrics fm(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    // A wrapping label is laid out again at the width it has, so a text that is too long shows up
    // as extra height. The rectangle returned may be taller than the one passed in, and that is
    // what the check relies on.
    if (label->wordWrap()) {
      const QRect used = fm.boundingRect(label->contentsRect(), Qt::TextWordWrap | int(label->alignment()),
                                         label->text());
      check(*label, used.height(), label->contentsRect().height(), "wrapped height");
      continue;
    }
    // Without wrapping the lines are measured one by one, so the widest decides, and the height is
    // the line count times the font height: three lines at 16 px need 48 px.
    for (const QString& line : lines) {
      check(*label, fm.horizontalAdvance(line), label->contentsRect().width(), "width");
    }
    check(*label, static_cast<int>(lines.size()) * fm.height(), label->height(), "height");
  }
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    const QFontMetrics fm(button->font());
    // ShownText drops the mnemonic marks before measuring, so "&Send" counts as "Send" and "&&" as
    // a single "&".
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    check(*button, fm.horizontalAdvance(ui_test::ShownText(button->text())) + margin, button->width(), "width");
    check(*button, fm.height() + 4, button->height(), "height");
  }
  for (const QCheckBox* box : window.findChildren<QCheckBox*>()) {
    const QFontMetrics fm(box->font());
    // The caption shares the width with the tick box and the gap after it, so both are added to
    // what the text needs.
    const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                          box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    check(*box, fm.horizontalAdvance(box->text()) + indicator + 4, box->width(), "width");
    check(*box, fm.height(), box->height(), "height");
  }
  for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
    // The line edit inside an editable combo box is skipped here, as the combo box loop below
    // measures the same text against its edit field.
    if (edit->text().isEmpty() || edit->parentWidget()->inherits("QComboBox")) {
      continue;
    }
    const QFontMetrics fm(edit->font());
    // displayText is what the field draws, which differs from text() under a password echo mode.
    // With a frame of 2 px the width needed is the text plus 2 * (2 + 2) = 8 px.
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    check(*edit, fm.horizontalAdvance(edit->displayText()) + 2 * (frame + 2), edit->width(), "width");
    check(*edit, fm.height() + 2 * frame, edit->height(), "height");
  }
  for (const QComboBox* combo : window.findChildren<QComboBox*>()) {
    if (combo->currentText().isEmpty()) {
      continue;
    }
    // initFrom copies only what is common to all widgets, so editable has to be set by hand before
    // the style is asked for the edit field. That rectangle leaves out the drop-down arrow, so the
    // text is held to the room beside it.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                                       combo);
    check(*combo, QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()) + 4, field.width(), "width");
    check(*combo, QFontMetrics(combo->font()).height(), field.height(), "height");
  }
  return out;
}

// The controls that take the focus, in the order the tab key visits them.
std::vector<int> TabVisits(QWidget& window) {
  std::vector<int> order;
  QWidget* first = nullptr;
  // The chain is a ring that normally leads back to the window. The test against first also ends
  // the walk if the ring closes without passing the window again.
  for (QWidget* w = window.nextInFocusChain(); w != &window && w != first; w = w->nextInFocusChain()) {
    if (first == nullptr) {
      first = w;
    }
    // Widgets without the tab index property are passed over, as are those marked kNoTab or unable
    // to take the focus. Hidden and disabled controls still count, so the result does not depend
    // on the view being shown.
    const QVariant tab = w->property(ui::kTabIndexProperty);
    if (tab.isValid() && tab.toInt() != ui::kNoTab && w->focusPolicy() != Qt::NoFocus) {
      order.push_back(tab.toInt());
    }
  }
  return order;
}

// Returns void because ASSERT_FALSE leaves the function with a plain return. That ends only this
// helper, not the calling test. A chain read as 3, 4, 0, 1, 2 is rotated to 0, 1, 2, 3, 4 and
// passes, while 0, 2, 1 fails; equal neighbours are accepted.
void ExpectTabOrder(QWidget& window) {
  std::vector<int> visits = TabVisits(window);
  ASSERT_FALSE(visits.empty()) << window.objectName().toStdString();
  // The focus chain is a ring: read it from the lowest tab index.
  std::rotate(visits.begin(), std::min_element(visits.begin(), visits.end()), visits.end());
  EXPECT_TRUE(std::is_sorted(visits.begin(), visits.end())) << window.objectName().toStdString();
}

// The dialog is shown before it is measured, so its geometry and fonts are those in use.
// ADD_FAILURE does not stop the test, so one run lists the overflows of the whole set of dialogs.
TEST(Layout, EveryDialogShowsItsTextsWhole) {
  for (const auto& entry : ui_test::AllDialogs()) {
    auto dialog = entry.make();
    ui_test::FillSampleTexts(*dialog);
    dialog->show();
    for (const std::string& overflow : Overflows(*dialog)) {
      ADD_FAILURE() << overflow;
    }
    ExpectTabOrder(*dialog);
  }
}

// Pictures are drawn whole at their designed size: each is as large as its
// holder (a larger one is cut at the holder's edges) and fills most of it.
TEST(Layout, EveryDialogsPicturesAreDrawnWholeAtTheirDesignedSize) {
  // Counting the pictures keeps the test from passing when no holder has a pixmap, since the
  // checks inside the loop would then not run.
  int pictures = 0;
  for (const auto& entry : ui_test::AllDialogs()) {
    auto dialog = entry.make();
    dialog->show();
    for (const QLabel* holder : dialog->findChildren<QLabel*>()) {
      if (holder->pixmap().isNull()) {
        continue;
      }
      ++pictures;
      const std::string name = entry.name + "." + holder->objectName().toStdString();
      EXPECT_EQ(holder->pixmap().size(), holder->contentsRect().size()) << name;
      const QImage image = holder->pixmap().toImage();
      // Finds the leftmost and rightmost columns with a pixel that is not fully transparent. In an
      // image 32 px wide, drawn from column 4 to 27, the span is 23 and exceeds 16. A wholly
      // transparent image keeps the starting values, giving a negative span that fails.
      int left = image.width(), right = -1;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          if (qAlpha(image.pixel(x, y)) > 0) {
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
      }
      EXPECT_GT(right - left, image.width() / 2) << name;
    }
  }
  EXPECT_EQ(pictures, 6);  // two lock and key pictures, four in the about box
}

// A window opens with the focus on its lowest tab index that can take it.
TEST(Layout, EveryDialogOpensWithTheFocusOnItsFirstTabStop) {
  for (const auto& entry : ui_test::AllDialogs()) {
    auto dialog = entry.make();
    dialog->show();
    // focusWidget is the child the dialog would give the focus to. The assertion comes before the
    // pointer is used for the comparison and the message below.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_NE(dialog->focusWidget(), nullptr) << entry.name;
    const std::vector<int> visits = TabVisits(*dialog);
    EXPECT_EQ(dialog->focusWidget()->property(ui::kTabIndexProperty).toInt(),
              *std::min_element(visits.begin(), visits.end()))
        << entry.name << " opens on " << dialog->focusWidget()->objectName().toStdString();
  }
}

// Fills the status label and line with long samples and checks each kind of view, then the compact
// view. The kinds are shown one after another on the same form, so controls keep whatever an
// earlier kind left in them.
TEST(Layout, TheMainWindowShowsItsTextsWholeInEveryView) {
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  form.show();
  form.Controls().MailerInfo->setText(QStringLiteral(" 99 Mail Messages Waiting.\r\n 1234 Archived Mail Messages."));
  form.Controls().Message->setText(QStringLiteral("Sending Mail To 12 Users ..."));
  for (const auto& [kind, name] :
       {std::pair{ui::MailViewKind::Reading, "[NewMail]"}, std::pair{ui::MailViewKind::Archive, "[Archive]"},
        std::pair{ui::MailViewKind::MailFile, "LETTER12.NTS"}}) {
    form.ShowMailView({kind, name, "Body", "A comment of thirty characters", "SUPERVISOR", "31-12-2107 23:59"});
    // Overflows skips a combo box without current text, so an item is added to give it something
    // to measure.
    form.Controls().RecipientField->addItem(QStringLiteral("SUPERVISOR"));
    for (const std::string& overflow : Overflows(form)) {
      ADD_FAILURE() << name << ": " << overflow;
    }
  }
  ExpectTabOrder(form);
  form.CloseMessageView();
  for (const std::string& overflow : Overflows(form)) {
    ADD_FAILURE() << "compact: " << overflow;
  }
}

TEST(Layout, ControlsSitAtTheirDesignedPlaces) {
  struct Place {
    const char* window;
    const char* control;
    ui::TwipsRect rect;
  };
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  form.Controls();  // the mail view's controls are built on first use
  form.show();
  // The key is the dialog's entry name, and Place::window must match it exactly: dialogs.at throws
  // for a name that is not there.
  std::map<std::string, std::unique_ptr<ui::DesignedDialog>> dialogs;
  for (const auto& entry : ui_test::AllDialogs()) {
    dialogs[entry.name] = entry.make();
  }
  // Each rectangle is left, top, width and height in twips, relative to the control's parent.
  // SendMailButton and ReplyMailButton share one place.
  const Place places[] = {
      {"MasterForm", "Text1", {144, 936, 8772, 3012}},
      {"MasterForm", "SendMailButton", {1560, 4080, 912, 372}},
      {"MasterForm", "ReplyMailButton", {1560, 4080, 912, 372}},
      {"MasterForm", "Label5", {5730, 600, 1425, 195}},
      {"ConnForm", "NodeLabel", {1548, 816, 1728, 192}},  // inside Frame1
      {"ConnForm", "connList", {240, 3150, 3912, 816}},
      {"PasswordChange", "NewPass2", {3240, 1560, 1632, 288}},
      {"SendToBox", "List1", {2340, 360, 2292, 1584}},
      {"ArchivesBox", "DeleteArchiveButton", {6180, 2850, 1095, 375}},
      {"ProgInfo", "InfoValues", {2520, 3210, 1725, 1035}},
  };
  for (const Place& place : places) {
    const QWidget& window = std::string(place.window) == "MasterForm"
                                ? static_cast<QWidget&>(form)
                                : static_cast<QWidget&>(*dialogs.at(place.window));
    // At 15 twips to the pixel, List1's left of 2340 and top of 360 become 156 and 24.
    EXPECT_EQ(ui_test::Find<QWidget>(window, QLatin1String(place.control)).geometry(), ui::ToPixels(place.rect))
        << place.window << "." << place.control;
  }
  // geometry() counts from the parent, so the place checked above for NodeLabel holds only while
  // Frame1 is that parent.
  EXPECT_EQ(ui_test::Find<QWidget>(*dialogs.at("ConnForm"), QStringLiteral("NodeLabel")).parentWidget()->objectName(),
            QStringLiteral("Frame1"));
  // The client area of the main window starts below its menu bar.
  EXPECT_EQ(form.Controls().Text1->mapTo(&form, QPoint(0, 0)).y(), form.menuBar()->height() + ui::TwipsToPixels(936));
}

TEST(Layout, ASeventyCharacterBodyLineFitsTheMailView) {
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  form.show();
  form.ShowMailView({ui::MailViewKind::Untitled, "[Untitled]", std::string(70, 'W'), "", "", ""});
  // The room for a line is the viewport, which excludes the frame and any visible scroll bar, less
  // the document margin on both sides.
  const QFontMetrics fm(form.Controls().Text1->font());
  EXPECT_LE(fm.horizontalAdvance(QString(70, QLatin1Char('W'))),
            form.Controls().Text1->viewport()->width() -
                2 * static_cast<int>(form.Controls().Text1->document()->documentMargin()));
  EXPECT_LE(fm.horizontalAdvance(QLatin1Char('M')), ui::fonts::kFixedSysCellWidth);
}

TEST(Layout, TheSplashWindowIsAsWideAsItsTitle) {
  ui::Splash splash(QStringLiteral("Kestrel"), QStringLiteral("v0.57"));
  splash.show();
  EXPECT_EQ(splash.Title(), QStringLiteral("Kestrel  v0.57"));
  // The text width goes to twips first, so the 350 twips of border are added before the sum is
  // turned back into pixels. The expected size has to convert in the same order to round the same
  // way.
  const int text = ui::PixelsToTwips(QFontMetrics(splash.TitleFont()).horizontalAdvance(splash.Title()));
  EXPECT_EQ(splash.frameGeometry().size(), QSize(ui::TwipsToPixels(text + 350), ui::TwipsToPixels(1100)));
  EXPECT_TRUE(splash.TitleFont().bold());
  EXPECT_EQ(splash.TitleFont().pixelSize(), 40);  // 30 points
  for (const std::string& overflow : Overflows(splash)) {
    ADD_FAILURE() << overflow;
  }

  ui::Splash longer(QStringLiteral("Kestrel Workgroup Edition"), QStringLiteral("v0.57"));
  EXPECT_GT(longer.frameGeometry().width(), splash.frameGeometry().width());
}

TEST(Fonts, TheSplashPrefersArialThenTheLastNameContainingIt) {
  // The exact name wins although other names containing it stand before and after it in the list.
  // Without it the last match is taken, so "ArialMT Narrow" beats "Arial Black". With no match the
  // choice falls to ClosestFamily, and even an empty list gives a usable name.
  EXPECT_EQ(ui::fonts::SplashFamily({"Arial Black", "Arial", "Arial Narrow"}), QStringLiteral("Arial"));
  EXPECT_EQ(ui::fonts::SplashFamily({"Courier", "Arial Black", "Helvetica", "ArialMT Narrow"}),
            QStringLiteral("ArialMT Narrow"));
  EXPECT_EQ(ui::fonts::SplashFamily({"Courier"}),
            ui::fonts::ClosestFamily({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}, QFont::SansSerif));
  EXPECT_FALSE(ui::fonts::SplashFamily({}).isEmpty());
}

TEST(Fonts, MsSansSerifIsDrawnAtItsNearestBitmapSize) {
  // 7.8 points would be 10.4 px at 96 dpi and round to 10. Taken to 8 points first, it is 10.67 px
  // and rounds to 11.
  EXPECT_EQ(ui::fonts::MsSansSerif(7.8, true).pixelSize(), 11);   // 8 points
  EXPECT_EQ(ui::fonts::MsSansSerif(9.5, false).pixelSize(), 13);  // 10 points
  EXPECT_TRUE(ui::fonts::FormFont().bold());
  EXPECT_EQ(ui::fonts::TimesNewRoman(10.2, true).pixelSize(), 14);
}

}  // namespace
