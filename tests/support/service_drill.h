#pragma once
// A running print service in the test process: the real ServiceRunner (short interval) against the private
// MariaDB and CUPS, in a working directory of its own (template, stored connection, journal). The log is
// collected under a lock; the tests wait on conditions while the event loop lets the timer tick.
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/regional_settings.h"
#include "service/service_runner.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

namespace testsupport {

class ServiceDrill : public ::testing::Test {
 protected:
  static constexpr int kStoreId = 7;

  // Template, store rows, print service and the test database's connection stored.
  void SetUp() override;
  void TearDown() override;

  // Stores the print settings the service reads at its start: store 7, direct printing, 80 mm,
  // then whatever edit changes.
  void saveSettings(const std::function<void(impresso::PrintSettings&)>& edit);
  void storeConnection(const impresso::ConnectionSettings& connection);

  // Starts the service with the stored connection; fails the test when it cannot connect.
  void startService(int intervalMs = 200);
  // Stops the service once the running cycle has ended.
  void stopService();

  // Runs the event loop (timer ticks) until the condition holds; fails the test on timeout and
  // returns false then.
  bool waitFor(const std::function<bool()>& done, int timeoutMs, const char* what = "condition");
  // Waits until n more cycles have ended.
  void waitCycles(int n, int timeoutMs = 60000);

  QString logText();
  int logCount(const QString& part);

  // A waiting order of the store, with the code as the receipt's first line; returns its id.
  int order(const QString& code, const QString& customer = QStringLiteral("Maria"), const QString& note = {});
  int unprinted();
  bool isPrinted(int orderId);

  // Order code -> how many PDFs of the queue show it (the code is the receipt's first line).
  static QHash<QString, int> printedCodes(const QString& queue);

  ScopedWorkDir dir;
  impresso::ScopedRegionalSettings regional{impresso::RegionalSettings::brazilian()};
  TestDatabase db;
  std::unique_ptr<impresso::LocalSettings> localSettings;
  // Reset to leave the folder (settings, journal) to another program.
  std::unique_ptr<impresso::ServiceRunner> service;
  std::atomic<int> cycles{0};
  std::mutex logMutex;
  QStringList log;
};

QString sqlText(QString s);
QString jsonText(const QString& s);

}  // namespace testsupport
