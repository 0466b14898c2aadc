#pragma once
// A CUPS daemon of a test suite's own (scripts/services/cups-start with its options, such as
// --no-job-history), for print tests that need a scheduler set up unlike the shared one. While it
// runs the environment points the command-line tools and the program at it; afterwards the
// environment is as it was and the daemon is gone.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "support/cups_queues.h"

namespace printtest {

class OwnCups {
 public:
  explicit OwnCups(const QStringList& options) {
    const QString exports = runOk(scripts() + QStringLiteral("cups-start"), options);
    for (const QString& line : exports.split(u'\n', Qt::SkipEmptyParts)) {
      const QString assignment = line.mid(line.indexOf(u' ') + 1);  // export NAME='value'
      const qsizetype eq = assignment.indexOf(u'=');
      const QString name = assignment.left(eq);
      m_saved.append({name, qgetenv(name.toLatin1())});
      qputenv(name.toLatin1(), assignment.mid(eq + 2).chopped(1).toUtf8());
    }
    m_dir = qEnvironmentVariable("IMPRESSO_TEST_CUPS_DIR");
  }
  ~OwnCups() {
    if (!m_dir.isEmpty()) run(scripts() + QStringLiteral("cups-stop"), {m_dir});
    for (const auto& [name, value] : m_saved) {
      if (value.isEmpty())
        qunsetenv(name.toLatin1());
      else
        qputenv(name.toLatin1(), value);
    }
  }
  OwnCups(const OwnCups&) = delete;
  OwnCups& operator=(const OwnCups&) = delete;

  // The daemon's state folder; empty when it did not start.
  QString dir() const { return m_dir; }

 private:
  static QString scripts() { return QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/"); }

  QString m_dir;
  QList<QPair<QString, QByteArray>> m_saved;
};

}  // namespace printtest
