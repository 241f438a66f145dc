#pragma once
// Texts of the program are code page 1252 bytes; the window shows QString.

#include <QString>

#include <string>
#include <string_view>

#include "platform/qt/qt_text.h"

namespace ui {

using platform::qt::FromCp1252;
using platform::qt::ToCp1252;

// Message bodies end their lines with CR LF; the text box with '\n'.
QString BodyFromCp1252(std::string_view text);
std::string BodyToCp1252(const QString& text);

}  // namespace ui
