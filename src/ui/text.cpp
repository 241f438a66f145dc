#include "ui/text.h"

#include "text/cp1252.h"

namespace ui {

QString FromCp1252(std::string_view text) { return QString::fromStdString(text::Cp1252ToUtf8(text)); }

std::string ToCp1252(const QString& text) { return text::Utf8ToCp1252(text.toStdString()).text; }

QString BodyFromCp1252(std::string_view text) {
  QString body = FromCp1252(text);
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return body;
}

std::string BodyToCp1252(const QString& text) {
  QString body = text;
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return ToCp1252(body);
}

std::string_view TrimTrailingBlanks(std::string_view field) {
  const auto end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
}

}  // namespace ui
