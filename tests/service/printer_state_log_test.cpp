// Which printer states reach the log, over sequences of ticks.
#include "service/printer_state_log.h"

#include <gtest/gtest.h>

using namespace impresso;

namespace {

TEST(PrinterStateLogTest, OnlyStoppingChangesWhileStoppedAndComingBackAreLogged) {
  struct Case {
    const char* name;
    QStringList states;  // one tick each, printer "Q"
    QStringList lines;
  };
  const Case cases[] = {
      {"printing around every receipt", {"pronta", "imprimindo", "pronta", "imprimindo", "pronta"}, {}},
      {"paused and back",
       {"pronta", "imprimindo", "pausada", "pausada", "pronta"},
       {"Impressora Q: pausada", "Impressora Q: pronta"}},
      {"stopped at first sight, then an error, then printing",
       {"não encontrada", "com erro (sem papel)", "imprimindo", "pronta"},
       {"Impressora Q: não encontrada", "Impressora Q: com erro (sem papel)", "Impressora Q: imprimindo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterStateLog log;
    QStringList lines;
    for (const QString& state : c.states) {
      PrintService::PrinterReport report{PrinterSlot::First, QStringLiteral("Q"), state, {}};
      lines << log.linesFor({report});
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
