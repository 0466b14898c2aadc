// Random schedules of the seeded world (exactly_once_world.h): the real dispatch cycle and
// journal against a platform and a spooler played in memory, with crashes and faults. Every seed
// a schedule once failed on stays as a named row; the sweep runs IMPRESSO_SIM_SCHEDULES
// schedules from IMPRESSO_SIM_FIRST_SEED (1,000 unless set: a sanitized build takes about 0.1 s of
// CPU per schedule; `scripts/bench exactly_once_sim` runs a million on a release build).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "sim/exactly_once_world.h"

namespace {

constexpr int kSteps = 40;

// The schedules' journals live in memory-backed files where there are any: the same SQLite
// files, without a disk's latency on every checkpoint.
QString journalFolderBase() {
  return QDir(QStringLiteral("/dev/shm")).exists()
             ? QStringLiteral("/dev/shm/impresso-sim-XXXXXX")
             : QDir::temp().filePath(QStringLiteral("impresso-sim-XXXXXX"));
}

QStringList runSchedule(std::uint64_t seed, const sim::Faults& faults, const QString& dir,
                        QStringList* log = nullptr) {
  sim::World world(seed, faults, dir);
  QStringList violations = world.run(kSteps);
  if (log) *log = world.log();
  return violations;
}

// A world with only the named faults.
sim::Faults only(std::initializer_list<bool sim::Faults::*> faults) {
  sim::Faults none{false, false, false, false, false, false, false, false, false, false, false};
  for (bool sim::Faults::*fault : faults) none.*fault = true;
  return none;
}

// Schedules that once broke an invariant, or that drill one way an order could be printed twice,
// blank or never: each a seed and the faults it draws from, named after what it drills.
TEST(ExactlyOnceSimTest, NamedSchedulesKeepEveryInvariant) {
  using F = sim::Faults;
  struct Row {
    const char* name;
    std::uint64_t seed;
    sim::Faults faults;
  };
  const Row rows[] = {
      {"printed flag reset and id reused: composed anew, never blank", 1, only({&F::flagReset, &F::idReuse})},
      {"printed again across crashes at every step boundary", 1,
       only({&F::crashes, &F::flagReset, &F::idReuse})},
      {"mark answer lost, then the flag reset: printed, not marked at once", 1,
       only({&F::lostMarkAnswer, &F::flagReset})},
      {"held order leaves the list: said once, no longer waiting", 15,
       only({&F::ordersLeave, &F::personCancel})},
      {"job hung printing: said after two minutes", 8, only({&F::stuckJobs})},
      {"crashes, aborts, cancels and lost answers together", 12, sim::sweepFaults()},
  };
  QTemporaryDir dir(journalFolderBase());
  ASSERT_TRUE(dir.isValid());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QStringList log;
    const QStringList violations = runSchedule(row.seed, row.faults, dir.path(), &log);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(u'\n').toStdString() << "\n--- log:\n"
                                      << log.join(u'\n').toStdString();
  }
}

TEST(ExactlyOnceSimTest, RandomSchedulesKeepEveryInvariant) {
  const int schedules = qEnvironmentVariableIsSet("IMPRESSO_SIM_SCHEDULES")
                            ? qEnvironmentVariableIntValue("IMPRESSO_SIM_SCHEDULES")
                            : 1000;
  const std::uint64_t first = qEnvironmentVariableIntValue("IMPRESSO_SIM_FIRST_SEED");
  QTemporaryDir dir(journalFolderBase());
  ASSERT_TRUE(dir.isValid());
  QElapsedTimer timer;
  timer.start();
  int failed = 0;
  int ran = 0;
  for (; ran < schedules && failed < 5; ++ran) {
    const std::uint64_t seed = first + std::uint64_t(ran);
    QStringList log;
    // IMPRESSO_SIM_ALL_FAULTS=1 adds what the program does not survive yet.
    const sim::Faults faults =
        qEnvironmentVariableIntValue("IMPRESSO_SIM_ALL_FAULTS") ? sim::Faults{} : sim::sweepFaults();
    const QStringList violations = runSchedule(seed, faults, dir.path(), &log);
    if (violations.isEmpty()) continue;
    ++failed;
    // One schedule asked for alone (IMPRESSO_SIM_SCHEDULES=1) shows its whole log.
    ADD_FAILURE() << "seed " << seed << ": " << violations.join(u'\n').toStdString()
                  << (schedules == 1 ? "\n--- log:\n" + log.join(u'\n').toStdString() : std::string());
  }
  std::printf("%d schedules in %lld ms\n", ran, timer.elapsed());
}

}  // namespace
