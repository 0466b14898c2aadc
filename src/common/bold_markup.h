#pragma once
// The receipt's bold markup, shared by every output of a receipt (the report's layout, the ESC/POS
// bytes): asterisk pairs and "<b>"/"</b>" runs, and text marked as literal so that it is never
// read as either.
#include <QPair>
#include <QString>
#include <QStringView>
#include <QVector>

namespace impresso {

// Text that must print as it stands, whatever it holds (what customers type): its asterisks and
// "<" become stand-ins that neither pair nor open a tag, and that parseBoldMarkup and
// withoutBoldTags print as the characters they stand for. The stand-ins are Unicode
// noncharacters, reserved for a program's own use; one found in the text becomes U+FFFD.
QString literalText(QStringView text);

// Asterisk pairs to bold markup: from the left, each asterisk, the text up to the next one and
// that one become "<b>" + text + "</b>"; an asterisk with no partner after it stays in the text.
// Linear in the text's length.
QString asteriskToBold(const QString& text);

// Text with "<b>"/"</b>" markup as plain text plus its bold ranges (start, length). Nested
// "<b>" count; a "</b>" with no "<b>" open is text, like every other character. Literal text
// comes out as it was typed.
struct MarkedText {
  QString plain;
  QVector<QPair<qsizetype, qsizetype>> bold;
};
MarkedText parseBoldMarkup(const QString& text);

// The same text for an output that takes no tags: everything printed as it stands, literal text
// as it was typed, nothing bold.
MarkedText withoutBoldTags(const QString& text);

}  // namespace impresso
