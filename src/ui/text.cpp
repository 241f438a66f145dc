/*
 * Converts message bodies between stored bytes and box text, changing the line ends while the text
 * is a QString.
 */
#include "ui/text.h"

namespace ui {

QString BodyFromCp1252(std::string_view text) {
  QString body = FromCp1252(text);
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return body;
}

std::string BodyToCp1252(const QString& text) {
  QString body = text;
  // Pairs already present are reduced first, or the next step would turn CR LF into CR CR LF.
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return ToCp1252(body);
}

}  // namespace ui
