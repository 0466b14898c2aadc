#pragma once
// The receipt's bold markup, shared by every output of a receipt (the report's layout, the ESC/POS
// bytes): asterisk pairs and "<b>"/"</b>" runs.
#include <QPair>
#include <QString>
#include <QVector>

namespace impresso {

// Asterisk pairs to bold markup: from the left, each asterisk, the text up to the next one and
// that one become "<b>" + text + "</b>"; an asterisk with no partner after it stays in the text.
// Linear in the text's length.
QString asteriskToBold(const QString& text);

// Text with "<b>"/"</b>" markup as plain text plus its bold ranges (start, length). Nested
// "<b>" count; a "</b>" with no "<b>" open is text, like every other character.
struct MarkedText {
  QString plain;
  QVector<QPair<qsizetype, qsizetype>> bold;
};
MarkedText parseBoldMarkup(const QString& text);

}  // namespace impresso
