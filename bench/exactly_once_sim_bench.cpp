// A long run of the exactly-once simulator (tests/sim/exactly_once_world.h): a million seeded
// schedules unless IMPRESSO_BENCH_SIM_SCHEDULES says otherwise, from IMPRESSO_BENCH_SIM_FIRST_SEED.
// Prints each failing seed with what it broke (to become a named row of the simulator's test) and
// the schedules per second.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "sim/exactly_once_world.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 schedules = qEnvironmentVariableIsSet("IMPRESSO_BENCH_SIM_SCHEDULES")
                               ? qEnvironmentVariable("IMPRESSO_BENCH_SIM_SCHEDULES").toLongLong()
                               : 1000000;
  const quint64 first = qEnvironmentVariable("IMPRESSO_BENCH_SIM_FIRST_SEED").toULongLong();
  QTemporaryDir dir;
  if (!dir.isValid()) return 2;
  QElapsedTimer timer;
  timer.start();
  qint64 failed = 0;
  for (qint64 i = 0; i < schedules; ++i) {
    const quint64 seed = first + quint64(i);
    sim::World world(seed, sim::sweepFaults(), dir.path());
    const QStringList violations = world.run(40);
    if (violations.isEmpty()) continue;
    ++failed;
    std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed), qPrintable(violations.join(u'; ')));
  }
  const double secs = double(timer.elapsed()) / 1000.0;
  std::printf("FIGURE exactly_once_sim: %lld schedules, %lld failing, %.0f schedules/s\n",
              static_cast<long long>(schedules), static_cast<long long>(failed), double(schedules) / secs);
  return failed == 0 ? 0 : 1;
}
