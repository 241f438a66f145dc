// Display-only fields (sender, date, file name, the comment of a received
// message, the attachment) cannot be changed and are still read easily:
// their text has a contrast of at least 4.5:1 with their background, both
// in the palette and in the pixels drawn.

#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "find.h"
#include "scripted_desktop.h"
#include "ui/master_form.h"
#include "ui/send_to_box.h"

namespace {

double Luminance(const QColor& colour) {
  auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the field's background (its middle row at
// the right end, where no text is) and any pixel of its text.
double DrawnContrast(QLineEdit& field) {
  const QImage image = field.grab().toImage();
  const int y = image.height() / 2;
  const QColor background = image.pixelColor(image.width() - 6, y);
  double best = 1.0;
  for (int row = 2; row < image.height() - 2; ++row) {
    for (int x = 2; x < image.width() / 2; ++x) {
      best = std::max(best, Contrast(image.pixelColor(x, row), background));
    }
  }
  return best;
}

void ExpectReadableAndUnchangeable(QLineEdit& field) {
  const std::string name = field.objectName().toStdString();
  EXPECT_FALSE(field.isEnabled()) << name;
  QTest::keyClicks(&field, QStringLiteral("typed"));
  EXPECT_FALSE(field.text().contains(QStringLiteral("typed"))) << name;
  const QPalette& palette = field.palette();
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Active, QPalette::WindowText))
      << name;
  EXPECT_GE(
      Contrast(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Disabled, QPalette::Base)),
      4.5)
      << name;
  EXPECT_GE(DrawnContrast(field), 4.5) << name;
}

TEST(DisplayFields, TheMailViewsFieldsAreReadableAndUnchangeable) {
  testing_support::ScriptedDesktop desktop;
  ui::MasterForm form(desktop);
  form.show();
  form.ShowMailView(
      {ui::MailViewKind::Reading, "[NewMail]", "Body", "Lunch on Friday?              ", "JSMITH", "07-03-1995 09:05"});
  const ui::MasterFormControls& c = form.Controls();
  for (QLineEdit* field : {c.MailFromField, c.DateStampField, c.MailFileNameField, c.MailCommentField}) {
    ExpectReadableAndUnchangeable(*field);
  }
  // A composed message's comment is typed as usual.
  form.ShowMailView({ui::MailViewKind::Untitled, "[Untitled]", "", "", "", ""});
  QTest::keyClicks(c.MailCommentField, QStringLiteral("typed"));
  EXPECT_EQ(c.MailCommentField->text(), QStringLiteral("typed"));
}

TEST(DisplayFields, TheAttachmentFieldIsReadableAndUnchangeable) {
  ui::SendToBox box;
  box.SetFileSpec("[ No Attachments ]");
  box.show();
  ExpectReadableAndUnchangeable(*box.FileSpec);
}

}  // namespace
