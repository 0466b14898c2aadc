// The log lines a printer's changing state earns in the running service.
#include "service/printer_state_log.h"

#include <gtest/gtest.h>

using namespace impresso;

namespace {

QStringList tick(PrinterStateLog& log, const QString& state) {
  return log.linesFor({{PrinterSlot::First, QStringLiteral("Termica80"), state}});
}

TEST(PrinterStateLogTest, PaperOutIsSaidOnceAndItsReturnOnce) {
  PrinterStateLog log;
  EXPECT_EQ(tick(log, QStringLiteral("pronta")), QStringList());
  EXPECT_EQ(tick(log, QStringLiteral("com erro (sem papel)")),
            QStringList{QStringLiteral("Impressora Termica80 sem papel: pedidos aguardando")});
  // Still no paper: not said again; another change still is.
  EXPECT_EQ(tick(log, QStringLiteral("com erro (sem papel)")), QStringList());
  EXPECT_EQ(tick(log, QStringLiteral("com erro (sem papel, tampa aberta)")),
            QStringList{QStringLiteral("Impressora Termica80: com erro (sem papel, tampa aberta)")});
  EXPECT_EQ(tick(log, QStringLiteral("imprimindo")),
            QStringList{QStringLiteral("Impressora Termica80 com papel de novo: imprimindo")});
  EXPECT_EQ(tick(log, QStringLiteral("pronta (pouco papel)")),
            QStringList{QStringLiteral("Impressora Termica80: pronta (pouco papel)")});
  // Out of paper at first sight is said too.
  log.clear();
  EXPECT_EQ(tick(log, QStringLiteral("com erro (sem papel)")),
            QStringList{QStringLiteral("Impressora Termica80 sem papel: pedidos aguardando")});
}

}  // namespace
