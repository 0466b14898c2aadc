// How the running service retries the database and names printer states.
#include <gtest/gtest.h>

#include <vector>

#include "service/printer_state_text.h"
#include "service/reconnect_schedule.h"

using namespace impresso;

// The loop calls failed() only on due ticks, so each gap follows the previous try; the expected
// ticks show gaps of 1, 2 and 4 ticks, then a gap held at 6 ticks (8 to 14, 14 to 20, and on to
// 38).
TEST(ReconnectScheduleTest, TriesEachTickAtFirstThenAtMostOnceAMinute) {
  ReconnectSchedule schedule;
  std::vector<int> tries;
  // A tick that is not due records nothing and skips failed(), so ticks in between never lengthen
  // the gap.
  for (int tick = 1; tick <= 40; ++tick) {
    if (!schedule.isDue()) continue;
    tries.push_back(tick);
    schedule.failed();
  }
  EXPECT_EQ(tries, (std::vector<int>{1, 2, 4, 8, 14, 20, 26, 32, 38}));

  // A success starts over: the next failure is tried again at the next tick.
  schedule.succeeded();
  EXPECT_TRUE(schedule.isDue());
  // This repeats the loop's ticks 1 and 2: after a reset, one failure leaves a gap of a single
  // tick.
  schedule.failed();
  EXPECT_TRUE(schedule.isDue());
}

// Each case sets state, acceptingJobs and reasons on a PrinterStatus and compares printerStateText
// with the phrase. The cases show that a reason can outrank the CUPS state (media-empty on a
// Processing printer reads "sem papel"). Known reasons join with ", ". An unknown error reason
// appears with its "-error" suffix removed inside "com erro (...)". A warning such as toner-low
// leaves "pronta". A printer that refuses jobs is an error even when idle. media-low ranks below
// both paused and media-empty.
TEST(PrinterStateTextTest, NamesTheStateAnOperatorNeeds) {
  struct Case {
    PrinterState state;
    bool accepting;
    QStringList reasons;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {PrinterState::Idle, true, {}, "pronta"},
      {PrinterState::Processing, true, {}, "imprimindo"},
      {PrinterState::Stopped, true, {QStringLiteral("paused")}, "pausada"},
      {PrinterState::NotFound, false, {}, "não encontrada"},
      {PrinterState::Stopped, true, {QStringLiteral("media-empty-error")}, "sem papel"},
      {PrinterState::Idle, true, {QStringLiteral("offline-report")}, "offline"},
      {PrinterState::Processing,
       true,
       {QStringLiteral("media-jam-error"), QStringLiteral("door-open-error")},
       "com erro (papel enroscado, tampa aberta)"},
      {PrinterState::Idle, true, {QStringLiteral("toner-low-warning")}, "pronta"},
      {PrinterState::Idle, true, {QStringLiteral("spool-area-full-error")}, "com erro (spool-area-full)"},
      {PrinterState::Idle, false, {}, "com erro (não aceita trabalhos)"},
      // What the impresso-escpos backend reports for a receipt printer.
      {PrinterState::Processing, true, {QStringLiteral("cover-open-report")}, "tampa aberta"},
      {PrinterState::Stopped,
       true,
       {QStringLiteral("media-empty-error"), QStringLiteral("cover-open-report")},
       "sem papel, tampa aberta"},
      // A stop staff cannot fix names every reason as an error, their words included.
      {PrinterState::Stopped,
       true,
       {QStringLiteral("media-empty-error"), QStringLiteral("other-error")},
       "com erro (sem papel, erro na impressora)"},
      {PrinterState::Idle,
       true,
       {QStringLiteral("media-low-report"), QStringLiteral("impresso-unconfirmed-report")},
       "pouco papel"},
      {PrinterState::Processing, true, {QStringLiteral("media-low-report")}, "pouco papel"},
      {PrinterState::Stopped,
       true,
       {QStringLiteral("paused"), QStringLiteral("media-low-report")},
       "pausada"},
      {PrinterState::Processing,
       true,
       {QStringLiteral("media-empty-error"), QStringLiteral("media-low-report")},
       "sem papel"},
  };
  for (const Case& c : cases) {
    PrinterStatus status;
    status.state = c.state;
    status.acceptingJobs = c.accepting;
    status.reasons = c.reasons;
    // Several cases share a state, so the reasons are printed on failure to tell the case apart.
    EXPECT_EQ(printerStateText(status), QString::fromUtf8(c.expected)) << c.reasons.join(u' ').toStdString();
  }
}
