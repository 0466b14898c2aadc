// The whole program for one receipt: `impresso render --order ORDER.json --out R.pdf` of the
// typical delivery order, as a technician or a script runs it, side by side with Chromium's
// headless print-to-PDF of the same receipt as an HTML page (the usual way to make a receipt PDF
// from a web stack). Each round starts each program twice, as new processes: once only waited for
// (wall time from fork to exit, and CPU time, user + system from wait4, which a load on the machine
// inflates far less), once with its memory sampled every 5 ms (the proportional set size of the
// run's processes together, since Chromium starts several, next to the kernel's maxrss of its
// largest process). The two programs take turns, so a load on the machine weighs on both alike.
// No service is needed.
//
// Environment: IMPRESSO_BENCH_RENDER_RUNS (measured runs, default 20), IMPRESSO_BENCH_RENDER_WARMUP
// (default 2), IMPRESSO_BENCH_CHROMIUM (the browser, default: chromium on the PATH; "none" skips
// the comparison), IMPRESSO_BENCH_PROGRAM (the impresso to time, default: this build's; for
// example the Debian package's, built with the distribution's flags).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "bench_support.h"

namespace {

const QString kBuiltProgram = QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso");
const QString kTemplate = QStringLiteral(IMPRESSO_SOURCE_DIR "/templates/comprovante.fr3");

QByteArray typicalOrderFile() {
  QJsonObject order{{"name", "Pizzaria Forno de Pedra"},
                    {"id", 1001},
                    {"code", "1001"},
                    {"delivery_type", 0},
                    {"date_created", "2025-01-12 19:07:00"},
                    {"price_order", "89.80"},
                    {"price_delivery", "7.00"},
                    {"price_total", "96.80"},
                    {"payment_method", 0},
                    {"price_exchanged", "100.00"},
                    {"username", "Atendente Carla"},
                    {"whatsapp", "11987654321"},
                    {"username2", "Maria Aparecida Souza"},
                    {"order_data", bench::typicalOrderData()},
                    {"delivery_address", bench::typicalDeliveryAddress()}};
  return QJsonDocument(order).toJson();
}

struct Run {
  double wallMs = 0;
  double peakKb = 0;  // the run's processes together (PSS), sampled
  long maxRssKb = 0;  // the largest single process, from the kernel
  double cpuMs = 0;   // user + system time of the process and its waited-for descendants
  int status = -1;
};

// The proportional set size of every process in the group together, in KiB: each shared page
// counts once across them (a sum of resident sizes would count a browser's shared libraries once
// per process).
long groupPssKb(pid_t group) {
  long total = 0;
  QDir proc(QStringLiteral("/proc"));
  for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    const pid_t pid = pid_t(name.toInt(&isPid));
    if (!isPid || ::getpgid(pid) != group) continue;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : rollup.readAll().split('\n'))
      if (line.startsWith("Pss:")) total += line.mid(4).trimmed().split(' ').value(0).toLong();
  }
  return total;
}

// One run in a process group of its own, its output silenced. A run that samples its memory polls
// every 5 ms and reads /proc meanwhile, which delays a short process's end and takes a CPU from
// it: the times come from runs that only wait.
enum class Watch { TimeOnly, SampleMemory };
Run runOnce(const std::vector<QByteArray>& args, Watch watch) {
  std::vector<char*> argv;
  for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  Run run;
  struct rusage usage {};
  int status = 0;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, watch == Watch::TimeOnly ? 0 : WNOHANG, &usage);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (watch == Watch::TimeOnly) continue;
    run.peakKb = std::max(run.peakKb, double(groupPssKb(pid)));
    ::usleep(5000);
  }
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Helpers the browser left behind go with it, and are gone before the next run starts: their
  // teardown would otherwise take a CPU from it.
  ::kill(-pid, SIGKILL);
  for (int i = 0; i < 5000 && ::kill(-pid, 0) == 0; ++i) ::usleep(1000);
  // The largest of the process and its waited-for descendants.
  run.maxRssKb = usage.ru_maxrss;
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The receipt as a web page: the text the template prints, in the template's font and size, on a
// page of the roll's width.
QByteArray receiptPage(const QString& text) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
             "@page { size: 80mm 297mm; margin: 0 }"
             "body { margin: 0 } pre { font: 8pt 'DejaVu Sans Mono'; margin: 0 }"
             "</style></head><body><pre>%1</pre></body></html>")
      .arg(text.toHtmlEscaped())
      .toUtf8();
}

struct Series {
  std::vector<double> wall, cpu, peak, largest;
  void addTimes(const Run& run) {
    wall.push_back(run.wallMs);
    cpu.push_back(run.cpuMs);
  }
  void addMemory(const Run& run) {
    // A run too short for a sample has its one process's maxrss.
    peak.push_back(run.peakKb > 0 ? run.peakKb : double(run.maxRssKb));
    largest.push_back(double(run.maxRssKb));
  }
};

void report(const QString& who, const Series& series) {
  const bench::Stats w = bench::stats(series.wall), c = bench::stats(series.cpu),
                     m = bench::stats(series.peak), one = bench::stats(series.largest);
  bench::figure(QStringLiteral("%1 wall time").arg(who), QStringLiteral("median %1 ms (min %2, max %3)")
                                                             .arg(w.median, 0, 'f', 1)
                                                             .arg(w.min, 0, 'f', 1)
                                                             .arg(w.max, 0, 'f', 1));
  // A load on the machine stretches wall time far more than CPU time.
  bench::figure(QStringLiteral("%1 CPU time").arg(who),
                QStringLiteral("median %1 ms user+system (min %2, max %3)")
                    .arg(c.median, 0, 'f', 1)
                    .arg(c.min, 0, 'f', 1)
                    .arg(c.max, 0, 'f', 1));
  bench::figure(QStringLiteral("%1 peak memory").arg(who),
                QStringLiteral("median %1 MiB of all its processes (min %2, max %3); largest process %4 MiB")
                    .arg(m.median / 1024, 0, 'f', 1)
                    .arg(m.min / 1024, 0, 'f', 1)
                    .arg(m.max / 1024, 0, 'f', 1)
                    .arg(one.median / 1024, 0, 'f', 1));
}

}  // namespace

int main() {
  const int runs = std::max(1, bench::envInt("IMPRESSO_BENCH_RENDER_RUNS", 20));
  const int warmup = std::max(0, bench::envInt("IMPRESSO_BENCH_RENDER_WARMUP", 2));
  const QByteArray chromium = qEnvironmentVariableIsSet("IMPRESSO_BENCH_CHROMIUM")
                                  ? qgetenv("IMPRESSO_BENCH_CHROMIUM")
                                  : QByteArray("chromium");
  const QString program = qEnvironmentVariableIsSet("IMPRESSO_BENCH_PROGRAM")
                              ? qEnvironmentVariable("IMPRESSO_BENCH_PROGRAM")
                              : kBuiltProgram;
  QTemporaryDir dir;
  QFile order(dir.filePath("order.json"));
  if (!dir.isValid() || !order.open(QIODevice::WriteOnly) || order.write(typicalOrderFile()) < 0) return 1;
  order.close();
  const auto renderArgs = [&](const QString& out) {
    return std::vector<QByteArray>{program.toLocal8Bit(),
                                   "render",
                                   "--order",
                                   order.fileName().toLocal8Bit(),
                                   "--out",
                                   dir.filePath(out).toLocal8Bit(),
                                   "--template",
                                   kTemplate.toLocal8Bit()};
  };
  // The program's own environment, as a shell gives it: no display needed.
  ::unsetenv("QT_QPA_PLATFORM");

  // The same receipt for the browser, from the program's text output.
  std::vector<QByteArray> browserArgs;
  if (chromium != "none") {
    QFile text(dir.filePath("r.txt"));
    QFile page(dir.filePath("r.html"));
    if (runOnce(renderArgs("r.txt"), Watch::TimeOnly).status != 0 || !text.open(QIODevice::ReadOnly) ||
        !page.open(QIODevice::WriteOnly) || page.write(receiptPage(QString::fromUtf8(text.readAll()))) < 0)
      return 1;
    page.close();
    browserArgs = {chromium,
                   "--headless",
                   "--disable-gpu",
                   "--no-sandbox",
                   "--no-pdf-header-footer",
                   "--user-data-dir=" + dir.filePath("chromium").toLocal8Bit(),
                   "--print-to-pdf=" + dir.filePath("c.pdf").toLocal8Bit(),
                   "file://" + page.fileName().toLocal8Bit()};
  }

  // Each round: a timed run of each, then a sampled run of each, the two programs in turn.
  Series impresso, browser;
  for (int i = 0; i < warmup + runs; ++i) {
    for (const Watch watch : {Watch::TimeOnly, Watch::SampleMemory}) {
      const Run run = runOnce(renderArgs("r.pdf"), watch);
      if (run.status != 0) {
        bench::note(
            QStringLiteral("the program failed (exit %1): run it by hand to see why").arg(run.status));
        return 1;
      }
      if (i >= warmup) watch == Watch::TimeOnly ? impresso.addTimes(run) : impresso.addMemory(run);
      if (browserArgs.empty()) continue;
      const Run other = runOnce(browserArgs, watch);
      if (other.status != 0) {
        bench::note(QStringLiteral("%1 failed (exit %2); IMPRESSO_BENCH_CHROMIUM=none skips it")
                        .arg(QString::fromLocal8Bit(chromium))
                        .arg(other.status));
        return 1;
      }
      if (i >= warmup) watch == Watch::TimeOnly ? browser.addTimes(other) : browser.addMemory(other);
    }
  }
  bench::note(QStringLiteral("%1 runs after %2 warm-up; PDF of %3 bytes (browser: %4 bytes)")
                  .arg(runs)
                  .arg(warmup)
                  .arg(QFile(dir.filePath("r.pdf")).size())
                  .arg(QFile(dir.filePath("c.pdf")).size()));
  report(QStringLiteral("render process"), impresso);
  if (browserArgs.empty()) return 0;
  report(QStringLiteral("chromium print-to-pdf"), browser);
  const double speed = bench::stats(browser.wall).median / bench::stats(impresso.wall).median;
  const double cpu = bench::stats(browser.cpu).median / bench::stats(impresso.cpu).median;
  const double memory = bench::stats(browser.peak).median / bench::stats(impresso.peak).median;
  const double largest = bench::stats(browser.largest).median / bench::stats(impresso.largest).median;
  bench::figure(
      QStringLiteral("render process against chromium"),
      QStringLiteral(
          "%1x faster (target at least 40x; %4x by CPU time); 1/%2 of the memory of all processes, "
          "1/%3 by the largest process (target at most 1/10)")
          .arg(speed, 0, 'f', 1)
          .arg(memory, 0, 'f', 1)
          .arg(largest, 0, 'f', 1)
          .arg(cpu, 0, 'f', 1));
  return 0;
}
