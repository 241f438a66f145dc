/*
 * Keeps help numbers in a dynamic Qt property, so that a QObject can carry one without a subclass.
 */
#include "ui/help_context.h"

#include <QVariant>
#include <QWidget>

namespace ui {

void SetHelpContext(QObject& object, int context) { object.setProperty(kHelpContextProperty, context); }

// An unset property gives an invalid QVariant, which toInt turns into 0.
int HelpContextOf(const QObject& object) { return object.property(kHelpContextProperty).toInt(); }

int HelpContextAt(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (const int context = HelpContextOf(*widget); context != 0) {
      return context;
    }
  }
  return 0;
}

}  // namespace ui
