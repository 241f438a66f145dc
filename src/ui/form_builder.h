#pragma once
// Builds a window's designed controls: each at its twips place, named by its
// designed name, with its tab index and help context. Control-array elements
// are named Name(index), as in "EditItem(0)".

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include "ui/twips.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

class LimitedTextEdit;

inline constexpr char kTabIndexProperty[] = "tabIndex";
inline constexpr int kNoTab = -1;

QString ArrayName(const char* name, int index);

class FormBuilder {
 public:
  // Controls go into `client`, positions relative to it.
  explicit FormBuilder(QWidget& client) : client_(client) {}

  // `parent` (a frame) instead of the client area for what follows; nullptr
  // returns to the client area.
  void SetContainer(QWidget* parent) { container_ = parent; }

  QLabel* Label(const QString& name, TwipsRect rect, const QString& text, int tab, Qt::Alignment align = Qt::AlignLeft);
  QPushButton* Button(const QString& name, TwipsRect rect, const QString& text, int tab, int help = 0);
  QLineEdit* TextBox(const QString& name, TwipsRect rect, int tab, int max_length = 0, int help = 0);
  // A text box showing what the user cannot change.
  QLineEdit* DisplayField(const QString& name, TwipsRect rect, int tab, int help = 0);
  LimitedTextEdit* MultiLineBox(const QString& name, TwipsRect rect, int tab, int max_length, int help = 0);
  QListWidget* ListBox(const QString& name, TwipsRect rect, int tab, int help = 0);
  QComboBox* DropDownList(const QString& name, TwipsRect rect, int tab, int help = 0);
  QComboBox* DropDownCombo(const QString& name, TwipsRect rect, const QString& text, int tab);
  QCheckBox* CheckBoxRight(const QString& name, TwipsRect rect, const QString& text, int tab, int help = 0);
  QGroupBox* Frame(const QString& name, TwipsRect rect, int tab);
  QLabel* Picture(const QString& name, TwipsRect rect, const QPixmap& picture);
  QFrame* HorizontalLine(const QString& name, int x1, int x2, int y);

  // Chains the focus order of every control that takes the focus, lowest
  // tab index first, and gives that one the focus the window opens with.
  void ApplyTabOrder();

 private:
  template <class Control>
  Control* Add(Control* control, const QString& name, TwipsRect rect, int tab, int help);
  QWidget& Parent() { return container_ != nullptr ? *container_ : client_; }

  QWidget& client_;
  QWidget* container_ = nullptr;
  std::vector<std::pair<int, QWidget*>> tabbed_;
};

}  // namespace ui
