// The whole program for one receipt: `impresso render --order ORDER.json --out R.pdf` of the
// typical delivery order, as a technician or a script runs it. Each run is a new process: wall
// time from fork to exit and the process's peak resident memory (the kernel's maxrss, from
// wait4), over several runs after a warm-up (the first run reads the program and Qt from disk).
// No service is needed.
//
// Environment: IMPRESSO_BENCH_RENDER_RUNS (measured runs, default 20), IMPRESSO_BENCH_RENDER_WARMUP
// (default 2).
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_support.h"

namespace {

const QString kProgram = QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso");
const QString kTemplate = QStringLiteral(IMPRESSO_SOURCE_DIR "/templates/comprovante.fr3");

QByteArray typicalOrderFile() {
  QJsonObject order{
      {"name", "Pizzaria Forno de Pedra"}, {"id", 1001}, {"code", "1001"}, {"delivery_type", 0},
      {"date_created", "2025-01-12 19:07:00"}, {"price_order", "89.80"}, {"price_delivery", "7.00"},
      {"price_total", "96.80"}, {"payment_method", 0}, {"price_exchanged", "100.00"},
      {"username", "Atendente Carla"}, {"whatsapp", "11987654321"}, {"username2", "Maria Aparecida Souza"},
      {"order_data", bench::typicalOrderData()}, {"delivery_address", bench::typicalDeliveryAddress()}};
  return QJsonDocument(order).toJson();
}

struct Run {
  double wallMs = 0;
  long maxRssKb = 0;
  int status = -1;
};

// One run of the program with its output silenced; the child's own peak memory from wait4.
Run runOnce(const std::vector<QByteArray>& args) {
  std::vector<char*> argv;
  for (const QByteArray& a : args) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Run run;
  struct rusage usage {};
  int status = 0;
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

int main() {
  const int runs = std::max(1, bench::envInt("IMPRESSO_BENCH_RENDER_RUNS", 20));
  const int warmup = std::max(0, bench::envInt("IMPRESSO_BENCH_RENDER_WARMUP", 2));
  QTemporaryDir dir;
  QFile order(dir.filePath("order.json"));
  if (!dir.isValid() || !order.open(QIODevice::WriteOnly) || order.write(typicalOrderFile()) < 0) return 1;
  order.close();
  const std::vector<QByteArray> args = {kProgram.toLocal8Bit(), "render", "--order", order.fileName().toLocal8Bit(),
                                        "--out", dir.filePath("r.pdf").toLocal8Bit(), "--template",
                                        kTemplate.toLocal8Bit()};
  // The program's own environment, as a shell gives it: no display needed.
  ::unsetenv("QT_QPA_PLATFORM");

  std::vector<double> wall, rss;
  for (int i = 0; i < warmup + runs; ++i) {
    const Run run = runOnce(args);
    if (run.status != 0) {
      bench::note(QStringLiteral("the program failed (exit %1): run it by hand to see why").arg(run.status));
      return 1;
    }
    if (i < warmup) continue;
    wall.push_back(run.wallMs);
    rss.push_back(double(run.maxRssKb));
  }
  const bench::Stats w = bench::stats(wall), m = bench::stats(rss);
  bench::note(QStringLiteral("%1 runs after %2 warm-up; PDF of %3 bytes")
                  .arg(runs)
                  .arg(warmup)
                  .arg(QFile(dir.filePath("r.pdf")).size()));
  bench::figure(QStringLiteral("render process wall time"),
                QStringLiteral("median %1 ms (min %2, max %3)")
                    .arg(w.median, 0, 'f', 1)
                    .arg(w.min, 0, 'f', 1)
                    .arg(w.max, 0, 'f', 1));
  bench::figure(QStringLiteral("render process peak memory"),
                QStringLiteral("median %1 MiB (min %2, max %3)")
                    .arg(m.median / 1024, 0, 'f', 1)
                    .arg(m.min / 1024, 0, 'f', 1)
                    .arg(m.max / 1024, 0, 'f', 1));
  return 0;
}
