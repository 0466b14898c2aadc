// The switch pictures' click: a left press and release over the picture while it is enabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "ui/clickable_picture.h"

using impresso::ClickablePicture;

namespace {

// Counts the picture's clicks.
struct ClickCounter {
  explicit ClickCounter(ClickablePicture* picture) {
    QObject::connect(picture, &ClickablePicture::clicked, [this] { ++count; });
  }
  int count = 0;
};

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

TEST(ClickablePicture, ClicksOnlyOnALeftPressAndReleaseOverTheEnabledPicture) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    QPointF releaseAt;
    bool enabled;
    bool pressed;  // false: only the release reaches the picture
    int clicks;
  };
  const QPointF inside(10, 10), outside(60, 10);
  const Case cases[] = {
      {"left click", Qt::LeftButton, inside, true, true, 1},
      {"released outside", Qt::LeftButton, outside, true, true, 0},
      {"right button", Qt::RightButton, inside, true, true, 0},
      {"disabled", Qt::LeftButton, inside, false, true, 0},
      {"release without a press", Qt::LeftButton, inside, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClickablePicture picture;
    picture.resize(45, 27);
    picture.setEnabled(c.enabled);
    ClickCounter clicked(&picture);
    if (c.pressed) send(&picture, QEvent::MouseButtonPress, inside, c.button);
    send(&picture, QEvent::MouseButtonRelease, c.releaseAt, c.button);
    EXPECT_EQ(clicked.count, c.clicks);
  }
}

TEST(ClickablePicture, APressCountsForOneReleaseOnly) {
  ClickablePicture picture;
  picture.resize(45, 27);
  ClickCounter clicked(&picture);
  send(&picture, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
  send(&picture, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton);
  send(&picture, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton);
  EXPECT_EQ(clicked.count, 1);
}

}  // namespace
