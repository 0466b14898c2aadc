#include "ui/window_colors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace impresso {
namespace {

// Windows system colour indices the settings may name, to the palette roles that play their part.
QColor systemColor(quint32 index) {
  const QPalette pal = QApplication::palette();
  switch (index) {
    case 1:   // desktop
    case 2:   // active caption
    case 13:  // highlight
      return pal.color(QPalette::Highlight);
    case 5:  // window
      return pal.color(QPalette::Base);
    case 6:  // window frame
    case 7:  // menu text
    case 8:  // window text
    case 9:  // caption text
      return pal.color(QPalette::Text);
    case 14:  // highlight text
      return pal.color(QPalette::HighlightedText);
    case 16:  // button shadow
      return pal.color(QPalette::Dark);
    case 17:  // grey text
      return pal.color(QPalette::Disabled, QPalette::Text);
    case 18:  // button text
      return pal.color(QPalette::ButtonText);
    case 20:  // button highlight
      return pal.color(QPalette::Light);
    case 23:  // info text
      return pal.color(QPalette::ToolTipText);
    case 24:  // info background
      return pal.color(QPalette::ToolTipBase);
    default:  // button face, menu, scroll bar and the rest
      return pal.color(QPalette::Window);
  }
}

}  // namespace

QColor colorFromValue(quint32 value) {
  const quint32 high = value >> 24;
  if (high == 0) return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
  if (high == 0xFF) return systemColor(value & 0xFF);
  return QApplication::palette().color(QPalette::Window);
}

quint32 colorToValue(const QColor& color) {
  const QColor rgb = color.toRgb();
  return quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16);
}

QColor readableTextColor(const QColor& background) {
  // Relative luminance as the WCAG contrast ratio has it (linear light). Black and white contrast
  // equally at 0.18; white is kept up to 0.2, still 4.2:1 there, so that the default colour (0.19)
  // keeps the white text it was designed with.
  const QColor rgb = background.toRgb();
  const auto linear = [](float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  };
  const float luminance =
      0.2126f * linear(rgb.redF()) + 0.7152f * linear(rgb.greenF()) + 0.0722f * linear(rgb.blueF());
  return luminance >= 0.2f ? QColor(Qt::black) : QColor(Qt::white);
}

void applyWindowColor(QWidget* window, quint32 value) {
  const QColor background = colorFromValue(value);
  const QColor text = readableTextColor(background);
  QPalette pal = window->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, background);
    pal.setColor(group, QPalette::WindowText, text);
  }
  pal.setColor(QPalette::Disabled, QPalette::Window, background);
  window->setPalette(pal);
  window->setAutoFillBackground(true);
}

}  // namespace impresso
