#pragma once
// Texts of the program are code page 1252 bytes; the window shows QString.

#include <QString>

#include <string>
#include <string_view>

namespace ui {

QString FromCp1252(std::string_view text);
// Characters without a code page 1252 byte become '?'.
std::string ToCp1252(const QString& text);

// Message bodies end their lines with CR LF; the text box with '\n'.
QString BodyFromCp1252(std::string_view text);
std::string BodyToCp1252(const QString& text);

// Trailing blanks of a fixed-width field dropped.
std::string_view TrimTrailingBlanks(std::string_view field);

}  // namespace ui
