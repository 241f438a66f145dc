#pragma once
// Help-context numbers of the help file, carried by controls, menu items and
// windows as a property. The help key shows the topic of the focused
// control, or of the nearest window around it that has one.

class QObject;
class QWidget;

namespace ui {

inline constexpr char kHelpContextProperty[] = "helpContext";

void SetHelpContext(QObject& object, int context);
// 0 when the object carries none.
int HelpContextOf(const QObject& object);
// The context of `widget` or of its nearest parent that carries one; 0 when none.
int HelpContextAt(const QWidget* widget);

}  // namespace ui
