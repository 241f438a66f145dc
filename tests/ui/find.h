#pragma once
// Finding controls by their designed names; a missing name fails the test
// with the name and the window it was looked for in.

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace ui_test {

template <class T>
T& Find(const QObject& root, const QString& name) {
  T* found = root.findChild<T*>(name);
  if (found == nullptr) {
    throw std::runtime_error("no " + std::string(T::staticMetaObject.className()) + " named '" + name.toStdString() +
                             "' in " + root.objectName().toStdString());
  }
  return *found;
}

// The text of a caption as shown: mnemonics removed, "&&" kept as "&".
QString ShownText(QString caption);

}  // namespace ui_test
