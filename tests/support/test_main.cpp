// One main for every test program: a Qt application object (core-only for unit tests) so that
// timers, queued calls and fonts work, then GoogleTest.
#include <gtest/gtest.h>

#ifdef IMPRESSO_TEST_CORE_ONLY
#include <QCoreApplication>
using TestApp = QCoreApplication;
#else
#include <QApplication>
using TestApp = QApplication;
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
