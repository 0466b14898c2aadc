#pragma once
// The text form of a colour value as the settings database stores it: a colour name when the
// value has one ("clRed"), otherwise "$" and eight upper-case hexadecimal digits ("$00FF528B").
// A plain colour is 0x00BBGGRR (red in the lowest byte); values from 0xFF000000 up are the
// desktop's system colours.
#include <QString>

namespace impresso {

// The window colour when none is stored, also the design colour of every settings window.
inline constexpr quint32 kDefaultColor = 16732811;  // 0x00FF528B

QString colorToText(quint32 color);

// Accepts a colour name (letter case ignored), "$" with hexadecimal digits or decimal digits
// (a leading "-" for the system colours as signed numbers). Anything else throws Error.
quint32 colorFromText(const QString& text);

}  // namespace impresso
