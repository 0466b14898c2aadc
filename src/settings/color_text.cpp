/*
 * Converts colour values to and from their stored text through one table of names. colorToText
 * returns a name when the value matches an entry and hexadecimal otherwise. colorFromText tries
 * names first, then $-hexadecimal, then decimal with an optional minus sign, and throws through
 * invalid() on anything else.
 */
#include "settings/color_text.h"

#include <array>

#include "common/error.h"

namespace impresso {

namespace {

struct NamedColor {
  const char* name;
  quint32 value;
};

// System colours are 0xFF000000 plus the desktop's colour index.
constexpr quint32 sys(quint32 index) { return 0xFF000000u | index; }

// Each value appears only once, so a value maps back to a single name.
constexpr std::array<NamedColor, 52> kNamedColors{{
    {"clBlack", 0x00000000u},
    {"clMaroon", 0x00000080u},
    {"clGreen", 0x00008000u},
    {"clOlive", 0x00008080u},
    {"clNavy", 0x00800000u},
    {"clPurple", 0x00800080u},
    {"clTeal", 0x00808000u},
    {"clGray", 0x00808080u},
    {"clSilver", 0x00C0C0C0u},
    {"clRed", 0x000000FFu},
    {"clLime", 0x0000FF00u},
    {"clYellow", 0x0000FFFFu},
    {"clBlue", 0x00FF0000u},
    {"clFuchsia", 0x00FF00FFu},
    {"clAqua", 0x00FFFF00u},
    {"clWhite", 0x00FFFFFFu},
    {"clMoneyGreen", 0x00C0DCC0u},
    {"clSkyBlue", 0x00F0CAA6u},
    {"clCream", 0x00F0FBFFu},
    {"clMedGray", 0x00A4A0A0u},
    {"clActiveBorder", sys(10)},
    {"clActiveCaption", sys(2)},
    {"clAppWorkSpace", sys(12)},
    {"clBackground", sys(1)},
    {"clBtnFace", sys(15)},
    {"clBtnHighlight", sys(20)},
    {"clBtnShadow", sys(16)},
    {"clBtnText", sys(18)},
    {"clCaptionText", sys(9)},
    {"clDefault", 0x20000000u},
    {"clGradientActiveCaption", sys(27)},
    {"clGradientInactiveCaption", sys(28)},
    {"clGrayText", sys(17)},
    {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)},
    {"clHotLight", sys(26)},
    {"clInactiveBorder", sys(11)},
    {"clInactiveCaption", sys(3)},
    {"clInactiveCaptionText", sys(19)},
    {"clInfoBk", sys(24)},
    {"clInfoText", sys(23)},
    {"clMenu", sys(4)},
    {"clMenuBar", sys(30)},
    {"clMenuHighlight", sys(29)},
    {"clMenuText", sys(7)},
    {"clNone", 0x1FFFFFFFu},
    {"clScrollBar", sys(0)},
    {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},
    {"clWindowText", sys(8)},
    {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},
}};

bool allDigits(QStringView s, int base) {
  // Empty text is refused, so "$" or "-" alone is invalid rather than zero.
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    const bool dec = u >= u'0' && u <= u'9';
    const bool hex = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    if (!(dec || (base == 16 && hex))) return false;
  }
  return true;
}

[[noreturn]] void invalid(const QString& text) {
  throw Error(QStringLiteral("\"%1\" não é uma cor válida").arg(text));
}

}  // namespace

QString colorToText(quint32 color) {
  for (const NamedColor& c : kNamedColors)
    if (c.value == color) return QString::fromLatin1(c.name);
  // arg() gives lower-case hex padded to 8 digits; toUpper raises the letters, so 0x00ab12cd
  // becomes $00AB12CD.
  return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

quint32 colorFromText(const QString& text) {
  for (const NamedColor& c : kNamedColors)
    if (text.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) return c.value;

  const QStringView s(text);
  if (s.startsWith(u'$')) {
    const QStringView digits = s.mid(1);
    if (!allDigits(digits, 16)) invalid(text);
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, 16);
    // toULongLong fails on values beyond 64 bits, and the bound rejects anything above 32 bits,
    // such as $100000000.
    if (!ok || v > 0xFFFFFFFFull) invalid(text);
    return quint32(v);
  }
  const bool negative = s.startsWith(u'-');
  const QStringView digits = negative ? s.mid(1) : s;
  if (!allDigits(digits, 10)) invalid(text);
  bool ok = false;
  const qulonglong v = digits.toULongLong(&ok, 10);
  if (!ok) invalid(text);
  if (negative) {
    // Negatives reach down to -2147483648 and wrap to the unsigned value: -16777201 gives
    // 0xFF00000F, the value of clBtnFace.
    if (v > 0x80000000ull) invalid(text);
    return quint32(-qint64(v));
  }
  // Plain decimals up to 4294967295 are accepted; 4294967296 throws.
  if (v > 0xFFFFFFFFull) invalid(text);
  return quint32(v);
}

}  // namespace impresso
