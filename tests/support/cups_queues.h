#pragma once
// Helpers for tests that print through the private CUPS daemon of scripts/services/cups-start:
// its PDF queues store one PDF per job as $IMPRESSO_TEST_CUPS_OUT/<queue>/job_<id>.pdf. Jobs are
// asynchronous, so tests wait for the queue to finish before reading its folder. Without the
// daemon's environment every helper throws (the test fails, it never skips).
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <algorithm>
#include <ostream>
#include <stdexcept>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l.at(i).toStdString() << '"';
  *os << '}';
}

namespace printtest {

inline QString requiredEnv(const char* name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty())
    throw std::runtime_error(std::string("the private CUPS is not running (") + name +
                             " is not set): start it with scripts/services/cups-start (scripts/test does)");
  return value;
}

inline QString queueDir(const QString& queue) { return requiredEnv("IMPRESSO_TEST_CUPS_OUT") + u'/' + queue; }

struct ProcessResult {
  int exitCode = -1;
  QString out, err;
};

// The output is read as UTF-8, so the tools speak it whatever locale the tests were started in
// (xwininfo cannot print a window title like "Serviço de impressão" under the C locale).
inline ProcessResult run(const QString& program, const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  if (!p.waitForStarted(timeoutMs)) throw std::runtime_error("cannot start " + program.toStdString());
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    throw std::runtime_error(program.toStdString() + " did not finish");
  }
  ProcessResult r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

inline QString runOk(const QString& program, const QStringList& args) {
  const ProcessResult r = run(program, args);
  if (r.exitCode != 0)
    throw std::runtime_error(
        (program + u' ' + args.join(u' ') + QStringLiteral(" failed: ") + r.err).toStdString());
  return r.out;
}

// True when the queue holds no job that is still pending or printing.
inline bool queueIdle(const QString& queue) {
  requiredEnv("CUPS_SERVER");
  return runOk(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

// The queue's PDFs in job order.
inline QStringList queuePdfs(const QString& queue) {
  QDir dir(queueDir(queue));
  QFileInfoList files = dir.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files);
  static const QRegularExpression jobNo(QStringLiteral("^job_(\\d+)\\.pdf$"));
  auto job = [](const QFileInfo& f) { return jobNo.match(f.fileName()).captured(1).toInt(); };
  std::sort(files.begin(), files.end(),
            [&](const QFileInfo& a, const QFileInfo& b) { return job(a) < job(b); });
  QStringList out;
  for (const QFileInfo& f : files) out << f.absoluteFilePath();
  return out;
}

// Waits until every job of the queue is done and returns its PDFs (at least `atLeast` of them
// unless the time runs out, in which case it throws).
inline QStringList waitForPdfs(const QString& queue, int atLeast, int timeoutMs = 90000) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (queueIdle(queue)) {
      const QStringList files = queuePdfs(queue);
      if (files.size() >= atLeast) return files;
    }
    if (timer.elapsed() > timeoutMs)
      throw std::runtime_error(
          QStringLiteral("queue %1: %2 of %3 PDFs after %4 ms; jobs: %5")
              .arg(queue)
              .arg(queuePdfs(queue).size())
              .arg(atLeast)
              .arg(timeoutMs)
              .arg(run(QStringLiteral("lpstat"),
                       {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue})
                       .out)
              .toStdString());
    QThread::msleep(100);
  }
}

// Empties the queue's folder once its jobs are done.
inline void clearQueue(const QString& queue) {
  waitForPdfs(queue, 0);
  QDir dir(queueDir(queue));
  for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
}

inline QString pdfText(const QString& pdf) {
  return runOk(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                             QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

// The text's non-empty lines, right-trimmed.
inline QStringList pdfLines(const QString& pdf) {
  QStringList out;
  for (QString line : pdfText(pdf).split(u'\n')) {
    line.remove(u'\f');
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    if (!line.isEmpty()) out << line;
  }
  return out;
}

inline QString xmlUnescape(QString s) {
  s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
  s.replace(QStringLiteral("&#34;"), QStringLiteral("\""));
  s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return s;
}

struct PdfWord {
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Words with their boxes in points (pdftotext -bbox).
inline QVector<PdfWord> pdfWords(const QString& pdf) {
  const QString xml = runOk(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*?)</word>"));
  QVector<PdfWord> out;
  for (auto it = word.globalMatch(xml); it.hasNext();) {
    const auto m = it.next();
    out.append({xmlUnescape(m.captured(5)), m.captured(1).toDouble(), m.captured(2).toDouble(),
                m.captured(3).toDouble(), m.captured(4).toDouble()});
  }
  return out;
}

// Runs of text with their font as the PDF draws them (pdftohtml -xml marks bold fonts with <b>).
struct PdfSpan {
  QString text;
  bool bold = false;
};

inline QVector<PdfSpan> pdfSpans(const QString& pdf) {
  const QString xml = runOk(
      QStringLiteral("pdftohtml"),
      {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"), QStringLiteral("-q"), pdf});
  static const QRegularExpression text(QStringLiteral("<text [^>]*>(.*?)</text>"));
  static const QRegularExpression piece(QStringLiteral("<(/?)([a-z]+)>|([^<]+)"));
  QVector<PdfSpan> out;
  for (auto it = text.globalMatch(xml); it.hasNext();) {
    int bold = 0;
    for (auto p = piece.globalMatch(it.next().captured(1)); p.hasNext();) {
      const auto m = p.next();
      if (m.capturedLength(3) > 0)
        out.append({xmlUnescape(m.captured(3)), bold > 0});
      else if (m.captured(2) == u"b")
        bold += m.captured(1).isEmpty() ? 1 : -1;
    }
  }
  return out;
}

// Page size in points as shown (rotation applied).
inline QSizeF pdfPageSize(const QString& pdf) {
  const QString info = runOk(QStringLiteral("pdfinfo"), {pdf});
  const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
  if (!size.hasMatch()) throw std::runtime_error("pdfinfo gave no page size for " + pdf.toStdString());
  const int rot = QRegularExpression(QStringLiteral("Page rot:\\s+(\\d+)")).match(info).captured(1).toInt();
  QSizeF s(size.captured(1).toDouble(), size.captured(2).toDouble());
  return rot % 180 == 90 ? s.transposed() : s;
}

inline int pdfPageCount(const QString& pdf) {
  const QString info = runOk(QStringLiteral("pdfinfo"), {pdf});
  return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
}

inline constexpr double kPtPerMm = 72.0 / 25.4;

// Queues of the tests' own, added and removed on the running daemon.
inline void addQueue(const QString& name) {
  runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"), {QStringLiteral("add"), name});
}
inline void deleteQueue(const QString& name) {
  run(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"), {QStringLiteral("delete"), name});
}
// Runs a CUPS administration command (cupsenable, cupsdisable, cupsreject...). They live in
// /usr/sbin, which an ordinary user's PATH may lack.
inline void cupsAdmin(const QString& program, const QStringList& args) {
  const QString sbin = QStringLiteral("/usr/sbin/") + program;
  runOk(QFileInfo::exists(sbin) ? sbin : program, args);
}
// The queue stays installed but refuses new jobs.
inline void rejectJobs(const QString& name) { cupsAdmin(QStringLiteral("cupsreject"), {name}); }

}  // namespace printtest
