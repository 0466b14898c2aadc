// Which printer states reach the log, over sequences of ticks.
#include "service/printer_state_log.h"

#include <gtest/gtest.h>

using namespace impresso;

namespace {

// Feeds one report for slot First, printer "Termica80", to the same log and returns the lines that
// tick produced; the log keeps state between calls, so each expectation depends on the ticks
// before it.
QStringList tick(PrinterStateLog& log, const QString& state) {
  return log.linesFor({{PrinterSlot::First, QStringLiteral("Termica80"), state}});
}

// Entering "sem papel" gives the waiting-orders line, and repeating it gives nothing. A different
// stopped state while still out of paper gives a plain "Impressora X: state" line, and printing
// again gives the "com papel de novo" line.
TEST(PrinterStateLogTest, PaperOutIsSaidOnceAndItsReturnOnce) {
  PrinterStateLog log;
  EXPECT_EQ(tick(log, QStringLiteral("pronta")), QStringList());
  EXPECT_EQ(tick(log, QStringLiteral("sem papel")),
            QStringList{QStringLiteral("Impressora Termica80 sem papel: pedidos aguardando")});
  // Still no paper: not said again; another change still is.
  EXPECT_EQ(tick(log, QStringLiteral("sem papel")), QStringList());
  // The text still contains "sem papel", but the state as a whole changed, so it is logged in the
  // plain form rather than as the paper-out line.
  EXPECT_EQ(tick(log, QStringLiteral("sem papel, tampa aberta")),
            QStringList{QStringLiteral("Impressora Termica80: sem papel, tampa aberta")});
  EXPECT_EQ(tick(log, QStringLiteral("imprimindo")),
            QStringList{QStringLiteral("Impressora Termica80 com papel de novo: imprimindo")});
  // Little paper still prints: no news.
  EXPECT_EQ(tick(log, QStringLiteral("pouco papel")), QStringList());
  // "pouco papel" and "pronta" are running states reached from another running state, so neither
  // is logged.
  EXPECT_EQ(tick(log, QStringLiteral("pronta")), QStringList());
  // Out of paper at first sight is said too.
  log.clear();
  EXPECT_EQ(tick(log, QStringLiteral("sem papel")),
            QStringList{QStringLiteral("Impressora Termica80 sem papel: pedidos aguardando")});
}

TEST(PrinterStateLogTest, OnlyStoppingChangesWhileStoppedAndComingBackAreLogged) {
  struct Case {
    const char* name;
    QStringList states;  // one tick each, printer "Q"
    QStringList lines;
  };
  // Across these cases, running states alone ("pronta", "imprimindo", "pouco papel") log nothing.
  // A stopped state is logged on entry, even at first sight, and so is the first running state
  // after it.
  const Case cases[] = {
      {"printing around every receipt", {"pronta", "imprimindo", "pronta", "imprimindo", "pronta"}, {}},
      {"paused and back",
       {"pronta", "imprimindo", "pausada", "pausada", "pronta"},
       {"Impressora Q: pausada", "Impressora Q: pronta"}},
      {"stopped at first sight, then an error, then printing",
       {"não encontrada", "sem papel", "imprimindo", "pronta"},
       {"Impressora Q: não encontrada", "Impressora Q sem papel: pedidos aguardando",
        "Impressora Q com papel de novo: imprimindo"}},
      {"paused, then an error, then ready",
       {"pronta", "pausada", "tampa aberta", "pronta"},
       {"Impressora Q: pausada", "Impressora Q: tampa aberta", "Impressora Q: pronta"}},
      {"little paper, then none, then a roll",
       {"pronta", "pouco papel", "imprimindo", "sem papel", "pronta"},
       {"Impressora Q sem papel: pedidos aguardando", "Impressora Q com papel de novo: pronta"}},
      {"offline at first sight, then back",
       {"offline", "pronta"},
       {"Impressora Q: offline", "Impressora Q: pronta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log per case, so one case's last state cannot silence or trigger a line in the next.
    PrinterStateLog log;
    QStringList lines;
    for (const QString& state : c.states) {
      PrintService::PrinterReport report{PrinterSlot::First, QStringLiteral("Q"), state, {}};
      // Lines from every tick are appended in order, so the expected list is the whole sequence
      // for the case.
      lines << log.linesFor({report});
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
