#pragma once
// Code page 1252 bytes, the program's text, as Qt strings and back; the one
// converter of text/ does the work.

#include <QString>

#include <string>
#include <string_view>

#include "text/cp1252.h"

namespace platform::qt {

inline QString FromCp1252(std::string_view text) { return QString::fromStdString(text::Cp1252ToUtf8(text)); }

// Characters without a code page 1252 byte become '?'.
inline std::string ToCp1252(const QString& text) { return text::Utf8ToCp1252(text.toStdString()).text; }

}  // namespace platform::qt
