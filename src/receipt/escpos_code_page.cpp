#include "receipt/escpos_code_page.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <array>

namespace impresso {
namespace {

// Bytes 128 to 255 of code page 860, as Unicode.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E3, 0x00E0, 0x00C1, 0x00E7, 0x00EA, 0x00CA, 0x00E8, 0x00CD, 0x00D4,
    0x00EC, 0x00C3, 0x00C2, 0x00C9, 0x00C0, 0x00C8, 0x00F4, 0x00F5, 0x00F2, 0x00DA, 0x00F9, 0x00CC, 0x00D5,
    0x00DC, 0x00A2, 0x00A3, 0x00D9, 0x20A7, 0x00D3, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00D2, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const QHash<char32_t, char>& upperHalfBytes() {
  static const QHash<char32_t, char> bytes = [] {
    QHash<char32_t, char> map;
    for (int i = 0; i < int(kUpperHalf.size()); ++i) map.insert(kUpperHalf[i], char(0x80 + i));
    return map;
  }();
  return bytes;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Invisible characters that change nothing on paper: accents on their own (their letter came
// before), joiners, direction marks, byte-order marks, variation selectors.
bool isInvisible(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
      return true;
    default:
      return false;
  }
}

// The byte of a character that is in the code page; 0 when it is not (or is a control).
char directByte(char32_t c) {
  if (isControl(c)) return 0;
  if (c < 0x80) return char(c);
  return upperHalfBytes().value(c, 0);
}

// Typographic marks that phones put in typed text, and their plain forms.
char plainMark(char32_t c) {
  switch (c) {
    case 0x2018:  // ‘ ’ ‚ ′
    case 0x2019:
    case 0x201A:
    case 0x2032:
      return '\'';
    case 0x201C:  // “ ” „ ″
    case 0x201D:
    case 0x201E:
    case 0x2033:
      return '"';
    case 0x2010:  // hyphens, dashes, minus
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return '-';
    default:
      return 0;
  }
}

// A character outside the code page: its compatibility decomposition without the accents when
// all of that is in the code page ("ë" → "e", "ﬁ" → "fi"), else "?".
void appendFallback(char32_t c, QByteArray& out) {
  if (const char mark = plainMark(c)) {
    out += mark;
    return;
  }
  const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
  QByteArray plain;
  for (const char32_t part : decomposed.toUcs4()) {
    if (isInvisible(part)) continue;
    const char byte = directByte(part);
    if (!byte) {
      plain.clear();
      break;
    }
    plain += byte;
  }
  out += plain.isEmpty() ? QByteArrayLiteral("?") : plain;
}

}  // namespace

void appendCodePage860(QStringView text, QByteArray& out) {
  out.reserve(out.size() + text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
    if (isControl(c) || isInvisible(c)) continue;
    if (const char byte = directByte(c))
      out += byte;
    else
      appendFallback(c, out);
  }
}

}  // namespace impresso
