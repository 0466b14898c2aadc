#pragma once
// The contrast of the captions drawn on the store colour, worked out here by the WCAG formula on
// its own, so that the windows' choice of text colour is measured against the standard rather than
// against itself.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <cmath>

namespace testsupport {

// Store colours (0x00BBGGRR) a caption must stay readable on: a light one, a dark one, and an
// orange that looks dark by its brightness but is light by its luminance.
inline constexpr quint32 kLightStoreColor = 0x00E0FFFF;   // pale yellow
inline constexpr quint32 kDarkStoreColor = 0x00800000;    // navy
inline constexpr quint32 kOrangeStoreColor = 0x000055FF;  // (255, 85, 0)

inline double relativeLuminance(const QColor& color) {
  const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const QColor rgb = color.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every label, check box and group box title of the window, on the window's colour, reaches the
// contrast WCAG asks of body text.
inline void expectCaptionsReadable(QWidget* window) {
  const QColor background = window->palette().color(QPalette::Window);
  int captions = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w))
      text = label->text();
    else if (auto* box = qobject_cast<QCheckBox*>(w))
      text = box->text();
    else if (auto* group = qobject_cast<QGroupBox*>(w))
      text = group->title();
    if (text.isEmpty()) continue;
    ++captions;
    const QColor color = w->palette().color(QPalette::WindowText);
    EXPECT_GE(contrastRatio(color, background), 4.5)
        << text.toStdString() << ": " << color.name().toStdString() << " on "
        << background.name().toStdString();
  }
  EXPECT_GT(captions, 0);
}

}  // namespace testsupport
