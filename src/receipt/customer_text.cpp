#include "receipt/customer_text.h"

#include "common/bold_markup.h"

namespace impresso {

namespace {

// Characters that move the print position or start a new line in some output: C0 and C1
// controls (tab, CR, LF, VT, FF, NEL among them) and Unicode's line and paragraph separators.
bool isLayoutControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isLineBreak(char32_t c) {
  return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The text's first kMaxCustomerTextLength characters (a character outside the basic plane counts
// once and is never split), with "…" when there was more.
QString limited(const QString& text) {
  qsizetype characters = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (characters == kMaxCustomerTextLength) return text.left(i) + QChar(0x2026);
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++characters;
  }
  return text;
}

// Each run of characters matching `control` becomes `replacement`.
template <class Predicate>
QString replaceRuns(const QString& text, Predicate control, QChar replacement) {
  QString out;
  out.reserve(text.size());
  bool inRun = false;
  for (const QChar c : text) {
    if (control(c.unicode())) {
      if (!inRun) out += replacement;
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

}  // namespace

QString customerLine(const QString& text) {
  return literalText(limited(replaceRuns(text, isLayoutControl, u' ')));
}

QStringList customerNoteLines(const QString& text) {
  const QString broken = replaceRuns(text, isLineBreak, u'\n');
  const QString blanked = replaceRuns(
      broken, [](char32_t c) { return c != u'\n' && isLayoutControl(c); }, u' ');
  QStringList lines = limited(blanked).split(u'\n', Qt::SkipEmptyParts);
  for (QString& line : lines) line = literalText(line);
  return lines;
}

}  // namespace impresso
