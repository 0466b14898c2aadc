#include "ui/clickable_picture.h"

#include <QMouseEvent>

namespace impresso {

ClickablePicture::ClickablePicture(QWidget* parent) : QLabel(parent) {
  setScaledContents(true);
  setCursor(Qt::PointingHandCursor);
}

void ClickablePicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_pressed = true;
  QLabel::mousePressEvent(event);
}

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
  // A click is a press and a release of the left button, both over the picture.
  const bool click =
      m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  m_pressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click && isEnabled()) emit clicked();
}

void ClickablePicture::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt delivers a double click as press, release, double-click, release; QWidget's default would
  // take the double-click for a second press, and the release after it for a second click.
  event->accept();
}

}  // namespace impresso
