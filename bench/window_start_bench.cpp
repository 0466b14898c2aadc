// The main window on the screen while the database does not answer: the built program started in
// a store folder whose stored connection points at a loopback server that accepts and never
// speaks (the worst a counter computer meets at boot), on the private X server, from fork until
// xwininfo sees the main window viewable. Each run is a new process, killed once the window shows.
// The target: the window within 1 s of the start (plain build), whatever the database does.
//
// Environment: IMPRESSO_BENCH_WINDOW_RUNS (measured runs, default 10), IMPRESSO_BENCH_WINDOW_WARMUP
// (default 1); IMPRESSO_TEST_DISPLAY (scripts/bench starts the X server).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <vector>

#include "bench_support.h"
#include "settings/connection_settings.h"
#include "support/program_e2e.h"
#include "support/silent_server.h"
#include "support/store_setup.h"
#include "support/temp_env.h"

namespace {

const QString kMainTitle = QStringLiteral("Serviço de impressão");

// Milliseconds from the start until the main window is viewable; -1 when it never is.
double oneStart(const QString& workDir, const QString& runtimeDir) {
  e2e::Program program(workDir, runtimeDir);
  const auto shown = [] {
    const printtest::ProcessResult info = printtest::run(
        QStringLiteral("xwininfo"), {QStringLiteral("-display"), e2e::display(), QStringLiteral("-name"), kMainTitle});
    return info.out.contains(QStringLiteral("Map State: IsViewable"));
  };
  if (!e2e::waitFor(shown, 60000, 10)) return -1;
  const double ms = double(program.elapsedMs());
  program.kill();
  e2e::waitFor([] { return e2e::countViewable(kMainTitle) == 0; }, 30000, 20);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = bench::envInt("IMPRESSO_BENCH_WINDOW_RUNS", 10);
  const int warmup = bench::envInt("IMPRESSO_BENCH_WINDOW_WARMUP", 1);

  testsupport::ScopedWorkDir work;
  work.installTemplate();
  QTemporaryDir runtime;
  testsupport::SilentServer silent;
  impresso::ConnectionSettings connection;
  connection.server = QStringLiteral("127.0.0.1");
  connection.port = QString::number(silent.port());
  connection.database = QStringLiteral("loja");
  connection.username = QStringLiteral("impresso");
  connection.password = QStringLiteral("segredo");
  testsupport::storeConnection(connection);

  bench::note(QStringLiteral("load average at the start: %1").arg(bench::loadAverage()));
  std::vector<double> times;
  for (int i = 0; i < warmup + runs; ++i) {
    const double ms = oneStart(work.path(), runtime.path());
    if (ms < 0) {
      bench::note(QStringLiteral("the main window did not show within 60 s"));
      return 1;
    }
    if (i >= warmup) times.push_back(ms);
  }
  const bench::Stats s = bench::stats(times);
  bench::figure(QStringLiteral("main window viewable, database silent"),
                QStringLiteral("%1 ms median (min %2, max %3) over %4 starts; target < 1000 ms")
                    .arg(s.median, 0, 'f', 1)
                    .arg(s.min, 0, 'f', 1)
                    .arg(s.max, 0, 'f', 1)
                    .arg(times.size()));
  bench::note(QStringLiteral("load average at the end: %1").arg(bench::loadAverage()));
  return 0;
}
