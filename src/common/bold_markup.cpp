/*
 * Converts receipt text between forms. literalText hides '*' and '<' behind reserved
 * noncharacters, asteriskToBold turns star pairs into tags, and parseBoldMarkup or withoutBoldTags
 * give plain text with those characters mapped back. Customer text must pass through literalText
 * before asteriskToBold, or its stars would pair.
 */
#include "common/bold_markup.h"

namespace impresso {

namespace {

// Stand-ins of literal text (noncharacters U+FDD0 and U+FDD1).
constexpr char16_t kLiteralAsterisk = 0xFDD0;
constexpr char16_t kLiteralLessThan = 0xFDD1;
constexpr char16_t kReplacement = 0xFFFD;

QChar printed(QChar c) {
  switch (c.unicode()) {
    case kLiteralAsterisk:
      return u'*';
    case kLiteralLessThan:
      return u'<';
    default:
      return c;
  }
}

}  // namespace

QString literalText(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'*':
        out += QChar(kLiteralAsterisk);
        break;
      case u'<':
        out += QChar(kLiteralLessThan);
        break;
      case kLiteralAsterisk:
      case kLiteralLessThan:
        // A reserved character already in the input is replaced, so it cannot come out as '*' or
        // '<' when printed.
        out += QChar(kReplacement);
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString asteriskToBold(const QString& text) {
  // Asterisks pair up from the left, in one pass; an odd last one has no partner and stays.
  const qsizetype pairedStars = text.count(u'*') / 2 * 2;
  QString result;
  result.reserve(text.size() + pairedStars * 3);
  qsizetype star = 0;
  for (const QChar c : text) {
    if (c == u'*' && star < pairedStars)
      result += (star++ % 2 == 0) ? QStringLiteral("<b>") : QStringLiteral("</b>");
    else
      result += c;
  }
  return result;
}

MarkedText parseBoldMarkup(const QString& text) {
  static const QString open = QStringLiteral("<b>"), close = QStringLiteral("</b>");
  MarkedText out;
  out.plain.reserve(text.size());
  int depth = 0;
  qsizetype runStart = -1;
  auto endRun = [&] {
    // An empty run, such as "<b></b>", records no range.
    if (runStart >= 0 && out.plain.size() > runStart)
      out.bold.append({runStart, out.plain.size() - runStart});
    runStart = -1;
  };
  for (qsizetype i = 0; i < text.size();) {
    if (QStringView(text).mid(i, 3) == open) {
      // Only the outermost <b> starts a run, and nested opens just raise the depth:
      // "<b>a<b>b</b>c</b>" gives one range over "abc".
      if (depth++ == 0) runStart = out.plain.size();
      i += 3;
    } else if (depth > 0 && QStringView(text).mid(i, 4) == close) {
      if (--depth == 0) endRun();
      i += 4;
    } else {
      out.plain.append(printed(text.at(i++)));
    }
  }
  // A run still open at the end of the text counts up to that end.
  endRun();
  return out;
}

MarkedText withoutBoldTags(const QString& text) {
  MarkedText out;
  out.plain.reserve(text.size());
  for (const QChar c : text) out.plain.append(printed(c));
  return out;
}

}  // namespace impresso
