#pragma once
// The splash window of start-up: the caption and version drawn three times,
// offset, for a raised look; its width follows the text.

#include <QString>
#include <QWidget>

class QLabel;

namespace ui {

inline constexpr char kSplashLine[] = "Mail for the users of one file server";

class Splash : public QWidget {
 public:
  // `base_caption` and `version_label` are drawn as caption + two blanks +
  // version.
  Splash(const QString& base_caption, const QString& version_label, QWidget* parent = nullptr);

  const QString& Title() const { return title_; }
  const QFont& TitleFont() const { return title_font_; }
  QLabel* Label1 = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QFont title_font_;
};

}  // namespace ui
