#include "ui/dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "ui/fonts.h"
#include "ui/help_context.h"

namespace ui {
namespace {

Qt::WindowFlags DialogFlags(Border border, bool control_box) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (control_box) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if (border == Border::Sizable) {
    flags |= Qt::WindowMinMaxButtonsHint;
  }
  return flags;
}

int FloorHalf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

void UseWindowColour(QWidget& window, const QColor& colour) {
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, colour.isValid() ? colour : palette.color(QPalette::Base));
  window.setPalette(palette);
  window.setAutoFillBackground(true);
}

DesignedDialog::DesignedDialog(const DialogSpec& spec, QWidget* parent)
    : QDialog(parent, DialogFlags(spec.border, spec.control_box)),
      designed_(spec.outer),
      fixed_(spec.border == Border::Dialog),
      outer_(new OuterSizeKeeper(*this)),
      control_box_(spec.control_box),
      builder_(*this) {
  setObjectName(QLatin1String(spec.name));
  setWindowTitle(spec.caption);
  setFont(fonts::FormFont());
  setModal(true);
  setSizeGripEnabled(false);
  UseWindowColour(*this, spec.background);
  if (spec.help != 0) {
    SetHelpContext(*this, spec.help);
  }
  outer_->Apply(designed_.width, designed_.height, fixed_);
  MoveOuter(*this, designed_.left, designed_.top);

  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] {
    const int context = HelpContextAt(focusWidget() != nullptr ? focusWidget() : this);
    emit HelpRequested(context);
  });
}

std::string DesignedDialog::Name() const { return objectName().toStdString(); }

int DesignedDialog::Exec() { return exec(); }

void DesignedDialog::SetDefaultButton(QPushButton* button) {
  default_button_ = button;
  button->setDefault(true);
}

void DesignedDialog::SetCancelButton(QPushButton* button) { cancel_button_ = button; }

void DesignedDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape presses the Cancel button, so that its own handler decides.
    if (cancel_button_ != nullptr && cancel_button_->isVisible() && cancel_button_->isEnabled()) {
      cancel_button_->click();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The designed heights leave no room for today's title bars: the client area
// keeps what the controls need, and the window grows by what is missing.
void DesignedDialog::showEvent(QShowEvent* event) {
  outer_->Apply(designed_.width, designed_.height, fixed_, ControlsNeed());
  QDialog::showEvent(event);
}

QSize DesignedDialog::ControlsNeed() {
  QRect extent;
  for (const QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control->property(kTabIndexProperty).isValid()) {
      extent |= control->geometry();
    }
  }
  const QSize reach(extent.right() + 1, extent.bottom() + 1);
  if (design_margins_.width() < 0) {
    // What the design leaves between its controls and its edges.
    design_margins_ =
        (QSize(TwipsToPixels(designed_.width), TwipsToPixels(designed_.height)) - reach).expandedTo(QSize(0, 0));
  }
  return reach + design_margins_;
}

Qt::WindowStates RefusedStates(const QWidget& window) {
  const Qt::WindowFlags flags = window.windowFlags();
  Qt::WindowStates refused;
  if (!flags.testFlag(Qt::WindowMinimizeButtonHint)) {
    refused |= Qt::WindowMinimized;
  }
  if (!flags.testFlag(Qt::WindowMaximizeButtonHint)) {
    refused |= Qt::WindowMaximized | Qt::WindowFullScreen;
  }
  return refused;
}

// Some window managers offer every window minimise, maximise and full
// screen whatever its hints say (openbox keeps them all, and close too, and
// drops maximise only where the size is fixed): a state the dialog has no
// button for is undone once the window manager has made it.
void DesignedDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || (windowState() & RefusedStates(*this)) == 0) {
    return;
  }
  QTimer::singleShot(0, this, [this] {
    const Qt::WindowStates state = windowState();
    const Qt::WindowStates refused = state & RefusedStates(*this);
    if (refused != 0) {
      setWindowState(state & ~refused);
      if (refused.testFlag(Qt::WindowMinimized)) {
        activateWindow();
      }
    }
  });
}

void DesignedDialog::closeEvent(QCloseEvent* event) {
  // Without a control box the buttons are the only way out, whatever close
  // the window manager offers.
  if (!control_box_ && event->spontaneous()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CentreOnScreen(QWidget& window, const platform::ScreenSize& screen) {
  MoveOuter(window, FloorHalf(screen.width_twips - OuterWidthTwips(window)),
            FloorHalf(screen.height_twips - OuterHeightTwips(window)));
}

// Only takes away: a window without a control box gets none here.
void ReduceSystemMenu(QWidget& window) {
  const bool visible = window.isVisible();
  Qt::WindowFlags flags = window.windowFlags();
  flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  flags |= Qt::CustomizeWindowHint;
  window.setWindowFlags(flags);
  if (visible) {
    window.show();
  }
}

}  // namespace ui
