#pragma once
// The built program as a service manager starts it, for the end-to-end tests: `impresso
// --headless` with no display server and no terminal, in a working directory, its outputs
// collected. Killed when the object goes away.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace e2e {

inline const QString kProgram = QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso");

class HeadlessRun {
 public:
  HeadlessRun(const QString& workDir, const QString& runtimeDir, const QStringList& args = {"--headless"},
              const QProcessEnvironment& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET"})
      env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(extra);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(workDir);
    m_process.start(kProgram, args);
    if (!m_process.waitForStarted(30000)) throw std::runtime_error("the program did not start");
  }
  ~HeadlessRun() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(30000);
  }

  qint64 pid() const { return m_process.processId(); }
  bool running() const { return m_process.state() != QProcess::NotRunning; }
  // The standard output so far (or until the end, once finished).
  QString out() {
    m_process.waitForReadyRead(10);
    m_out += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_out;
  }
  QString err() {
    m_err += QString::fromUtf8(m_process.readAllStandardError());
    return m_err;
  }
  // The exit code once it ended by itself within the time; -1 when it did not or crashed.
  int finish(int timeoutMs) {
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) return -1;
    out();
    err();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
  }

 private:
  QProcess m_process;
  QString m_out, m_err;
};

}  // namespace e2e
