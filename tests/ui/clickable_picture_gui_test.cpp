// The switch pictures' click: a left press and release over the picture while it is enabled; a
// double click counts once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>

#include "ui/clickable_picture.h"

using impresso::ClickablePicture;

namespace {

// Counts the picture's clicks.
struct ClickCounter {
  // Every emission of clicked adds one to count.
  explicit ClickCounter(ClickablePicture* picture) {
    QObject::connect(picture, &ClickablePicture::clicked, [this] { ++count; });
  }
  int count = 0;
};

void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button) {
  // A press reports its own button as held, and a release reports none, as after a real release.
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
  // outside lies past the picture's 45 pixel width.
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
    // Without the press, only the release arrives, and it must not count by itself.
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
  // The second release has no press of its own and adds nothing.
  send(&picture, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton);
  EXPECT_EQ(clicked.count, 1);
}

// Through the window system's input, as a person's mouse: Qt makes a second press soon after the
// first a double click and hands the picture press, release, double-click, release.
TEST(ClickablePicture, ADoubleClickIsOneClick) {
  struct Case {
    const char* name;
    std::function<void(QWindow*, QPoint)> mouse;
    int clicks;
  };
  // These go through the window handle and Qt's own double-click detection, unlike send, which
  // hands events straight to the widget.
  const Case cases[] = {
      {"one click", [](QWindow* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }, 1},
      {"double click", [](QWindow* w, QPoint at) { QTest::mouseDClick(w, Qt::LeftButton, {}, at); }, 1},
      {"two clicks apart",
       [](QWindow* w, QPoint at) {
         QTest::mouseClick(w, Qt::LeftButton, {}, at);
         QTest::mouseClick(w, Qt::LeftButton, {}, at);
       },
       2},
      {"double click, then a click",
       [](QWindow* w, QPoint at) {
         // The double click counts once and the later click once more, making two.
         QTest::mouseDClick(w, Qt::LeftButton, {}, at);
         QTest::mouseClick(w, Qt::LeftButton, {}, at);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(100, 60);
    auto* picture = new ClickablePicture(&window);
    picture->setGeometry(20, 20, 45, 27);
    ClickCounter clicked(picture);
    window.show();
    // Input sent through the window handle reaches the widget only once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The picture's geometry is in the window's coordinates, so its centre is the point clicked on
    // the window.
    c.mouse(window.windowHandle(), picture->geometry().center());
    EXPECT_EQ(clicked.count, c.clicks);
  }
}

}  // namespace
