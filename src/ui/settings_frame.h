#pragma once
// The frame shared by the settings windows: a title bar with the close box only, centred on the
// screen.
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace impresso {

inline void setupSettingsFrame(QDialog* window, int clientWidth, int clientHeight) {
  window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  window->setFixedSize(clientWidth, clientHeight);
  QScreen* screen =
      window->parentWidget() ? window->parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen) window->move(screen->availableGeometry().center() - QPoint(clientWidth / 2, clientHeight / 2));
}

}  // namespace impresso
