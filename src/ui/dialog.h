#pragma once
// The common frame of the program's dialogs: designed name and caption,
// outer size and place in twips, the form font, a Default button pressed by
// Enter and a Cancel button pressed by Escape, and the help key.

#include <QColor>
#include <QDialog>
#include <QString>

#include <string>

#include "platform/desktop.h"
#include "ui/form_builder.h"
#include "ui/twips.h"

class QPushButton;

namespace ui {

enum class Border {
  Dialog,   // fixed double border, no minimise or maximise button
  Sizable,  // sizable border with minimise and maximise buttons
};

struct DialogSpec {
  const char* name;  // designed form name
  QString caption;
  TwipsRect outer;  // place on the screen and outer size
  Border border = Border::Dialog;
  bool control_box = true;
  int help = 0;
  QColor background;  // invalid: the system window colour
};

// The light grey of ConnForm, the splash window and the save dialog's list.
inline constexpr QRgb kLightGrey = qRgb(192, 192, 192);

// The system window colour of the palette (the text boxes' background).
void UseWindowColour(QWidget& window, const QColor& colour = QColor());

class DesignedDialog : public QDialog, public platform::ModalDialog {
  Q_OBJECT

 public:
  DesignedDialog(const DialogSpec& spec, QWidget* parent);

  // platform::ModalDialog
  std::string Name() const override;
  int Exec() override;

  // The designed place and outer size, in twips.
  const TwipsRect& Designed() const { return designed_; }
  QPushButton* EnterButton() const { return default_button_; }
  QPushButton* EscapeButton() const { return cancel_button_; }

 signals:
  // The help key was pressed; the context of the focused control or the form.
  void HelpRequested(int context);

 protected:
  FormBuilder& Builder() { return builder_; }
  void SetDefaultButton(QPushButton* button);
  void SetCancelButton(QPushButton* button);
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The size the controls need: their extent and the design's own margins
  // right of and below them.
  QSize ControlsNeed();

  TwipsRect designed_;
  bool fixed_;
  OuterSizeKeeper* outer_;
  QSize design_margins_{-1, -1};
  bool control_box_;
  FormBuilder builder_;
  QPushButton* default_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
};

// Centres a window on a screen of the given size: left = (screen width -
// window width) / 2 and top likewise, in whole twips rounded down.
void CentreOnScreen(QWidget& window, const platform::ScreenSize& screen);

// A state the window has no button for (minimised, maximised, full screen).
Qt::WindowStates RefusedStates(const QWidget& window);

// The window's system menu keeps only Move, Size, Minimize and Close: no
// maximise button, no context help; the title stays, the close button if
// the window has a control box, and a minimise button if it had one. A
// designed dialog then also undoes a maximise the window manager made.
void ReduceSystemMenu(QWidget& window);

}  // namespace ui
