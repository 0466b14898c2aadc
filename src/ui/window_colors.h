#pragma once
// Colour values of the settings (32 bits, 0x00BBGGRR: red in the lowest byte) on screen.
#include <QColor>
#include <QtGlobal>

class QWidget;

namespace impresso {

// The default colour, also the design colour of every window (red 139, green 82, blue 255).
inline constexpr quint32 kDefaultColor = 16732811;

// A plain colour value to a QColor. System colours (high byte 0xFF, index in the low byte) map to
// the nearest palette role; any other non-plain value (none, default) to the window colour.
QColor colorFromValue(quint32 value);
// A QColor to a plain colour value (alpha dropped).
quint32 colorToValue(const QColor& color);

// Text that stays readable on the background: white on dark colours, black on light ones (by
// luminance). Every caption drawn on the store colour takes this colour.
QColor readableTextColor(const QColor& background);

// Paints the window's background with the colour and switches the text of its labels, check
// boxes and group box titles to the readable colour. Edit boxes and buttons keep their own look.
void applyWindowColor(QWidget* window, quint32 value);

}  // namespace impresso
