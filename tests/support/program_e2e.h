#pragma once
// The built program seen from outside, for the end-to-end tests: started in a working directory
// on the private X server of scripts/services/xvfb-start, its windows found with xwininfo and
// pictured with import. Without IMPRESSO_TEST_DISPLAY the helpers throw (the test fails).
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <stdexcept>
#include <vector>

#include "support/cups_queues.h"

namespace e2e {

inline QString display() {
  const QString d = qEnvironmentVariable("IMPRESSO_TEST_DISPLAY");
  if (d.isEmpty())
    throw std::runtime_error(
        "no X server for the end-to-end tests (IMPRESSO_TEST_DISPLAY is not set): start it "
        "with scripts/services/xvfb-start (scripts/test does)");
  return d;
}

struct XWindow {
  QString id;
  QString name;
};

// The top-level windows that are on the screen now, with their titles.
inline std::vector<XWindow> viewableWindows() {
  const QString tree = printtest::runOk(
      QStringLiteral("xwininfo"),
      {QStringLiteral("-display"), display(), QStringLiteral("-root"), QStringLiteral("-children")});
  static const QRegularExpression line(QStringLiteral("^\\s+(0x[0-9a-f]+) \"(.*)\": \\("),
                                       QRegularExpression::MultilineOption);
  std::vector<XWindow> out;
  for (auto it = line.globalMatch(tree); it.hasNext();) {
    const auto m = it.next();
    const printtest::ProcessResult info =
        printtest::run(QStringLiteral("xwininfo"),
                       {QStringLiteral("-display"), display(), QStringLiteral("-id"), m.captured(1)});
    if (info.out.contains(QStringLiteral("Map State: IsViewable")))
      out.push_back({m.captured(1), m.captured(2)});
  }
  return out;
}

inline int countViewable(const QString& title) {
  int n = 0;
  for (const XWindow& w : viewableWindows()) n += w.name == title;
  return n;
}

inline QString windowId(const QString& title) {
  for (const XWindow& w : viewableWindows())
    if (w.name == title) return w.id;
  return {};
}

template <class P>
bool waitFor(P condition, int timeoutMs, int pollMs = 100) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(pollMs);
  }
  return true;
}

// One run of the built program in the working directory, on the private X server. Killed when
// the object goes away.
class Program {
 public:
  Program(const QString& workDir, const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display());
    // The registry of this test (ScopedWorkDir points XDG_CONFIG_HOME into its folder).
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    // The single-instance lock of these runs alone.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workDir);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_started.start();
    m_process.start(QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso"), {});
    if (!m_process.waitForStarted(30000)) throw std::runtime_error("the program did not start");
  }
  ~Program() { kill(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Ends the program at once, as a crash would.
  void kill() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(30000);
  }
  bool running() const { return m_process.state() != QProcess::NotRunning; }
  QString output() {
    m_process.waitForReadyRead(10);
    return QString::fromLocal8Bit(m_process.readAll());
  }
  // Milliseconds since just before the process was started.
  qint64 elapsedMs() const { return m_started.elapsed(); }

 private:
  QProcess m_process;
  QElapsedTimer m_started;
};

inline QString screenshotPath(const QString& name) {
  const QString dir = QStringLiteral(IMPRESSO_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir + u'/' + name + QStringLiteral(".png");
}

// The window (the whole screen for an empty id) as <build>/screenshots/<name>.png.
inline void saveScreenshot(const QString& windowId, const QString& name) {
  printtest::runOk(QStringLiteral("import"),
                   {QStringLiteral("-display"), display(), QStringLiteral("-window"),
                    windowId.isEmpty() ? QStringLiteral("root") : windowId, screenshotPath(name)});
}

}  // namespace e2e
