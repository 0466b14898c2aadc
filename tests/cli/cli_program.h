#pragma once
// The built program run from the command line by the tests of its command-line forms, with no
// display server at all.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace clitest {

inline const QString kProgram = QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso");
// The service program, which the command hands what it does not run itself.
inline const QString kServiceProgram =
    QStringLiteral(IMPRESSO_BINARY_DIR "/src/libexec/impresso/impresso-service");
inline const QString kTemplate = QStringLiteral(IMPRESSO_SOURCE_DIR "/templates/comprovante.fr3");

struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};

// The program with no display server to talk to: no DISPLAY, no Wayland, no chosen platform.
// `env` is added to (or replaces in) the test's own environment; `input` is its standard input.
inline ProgramRun runProgram(const QString& program, const QStringList& args, const QString& dir,
                             const QProcessEnvironment& env = {}, const QByteArray& input = {}) {
  QProcess p;
  QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    all.remove(QString::fromLatin1(name));
  all.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  all.insert(env);
  p.setProcessEnvironment(all);
  p.setWorkingDirectory(dir);
  p.start(program, args);
  p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  ProgramRun r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  // Qt's notes about the environment (no XDG_RUNTIME_DIR) are not the program's messages.
  QStringList err = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
  err.removeIf([](const QString& l) { return l.startsWith(QLatin1String("QStandardPaths:")); });
  r.err = err.join(u'\n');
  return r;
}

inline ProgramRun runImpresso(const QStringList& args, const QString& dir,
                              const QProcessEnvironment& env = {}, const QByteArray& input = {}) {
  return runProgram(kProgram, args, dir, env, input);
}

}  // namespace clitest
