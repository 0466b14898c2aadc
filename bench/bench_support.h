#pragma once
// Shared pieces of the benchmarks: a typical order, a store database on the private MariaDB, a
// print service connected to it, a bare client connection for the baseline statements, and the
// figures' output.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "service/print_service.h"
#include "service/receipt_printer.h"
#include "support/test_mariadb.h"

struct st_mysql;
struct st_mysql_stmt;

namespace impresso {
class OrderDatabase;
}

namespace bench {

inline constexpr int kStoreId = 7;

// The spooler of the benchmarks that leave the printer out: render lays nothing out (the cycle
// has sent the receipt statement already); every job is taken and completed at once. It keeps
// counters only, no jobs, so that memory figures measure the program.
class LeanSpooler final : public impresso::ReceiptPrinter {
 public:
  // Runs at each render with the text the receipt statement returned (the cycle benchmark keeps
  // them once for its bare statements).
  std::function<void(const QString& sentText)> onRender;

  void preview(const QString& receipt, int paperWidth, impresso::PrinterSlot slot) override;
  impresso::ReceiptDocument render(const QString& receipt, int paperWidth,
                                   impresso::PrinterSlot slot) override;
  int submit(const QString& printer, const impresso::ReceiptDocument& document,
             const QString& title) override;
  impresso::JobStatus jobState(int jobId) override;
  int findJob(const QString& printer, const QString& title) override;
  impresso::PrinterStatus printerState(const QString& printer) override;

  long renders = 0, submits = 0, stateQueries = 0, previews = 0;

 private:
  int m_lastId = 0;
};

// order_data and delivery_address of a typical delivery order: three cart lines (a half-and-half
// pizza with size, additionals and an option, two sodas, a dessert), the platform's unused keys
// included, a customer name and a general note.
QString typicalOrderData();
QString typicalDeliveryAddress();

// The store's rows (company, attendant, client, categories) for kStoreId.
void insertStore(const testsupport::TestDatabase& db);
// Inserts `count` typical waiting orders (status 1, not printed) with codes from firstCode on,
// in batches. Returns their ids in order.
std::vector<int> insertOrders(const testsupport::TestDatabase& db, int count, int firstCode = 1001);

// Points the print service at the database, stores print settings that print the full receipt on
// the first slot (printer `printer`, direct printing, one copy, 80 mm) and connects as the service
// start does. Throws when anything fails.
void connectService(impresso::PrintService& service, const testsupport::TestDatabase& db,
                    const QString& printer);

// A plain MariaDB Connector/C connection to the test database with the options the program uses
// (utf8mb4, TCP), for the baseline statements and for putting orders back between runs.
class BareConnection {
 public:
  explicit BareConnection(const testsupport::TestDatabase& db);
  ~BareConnection();
  BareConnection(const BareConnection&) = delete;
  BareConnection& operator=(const BareConnection&) = delete;

  // A statement without a result; returns the affected rows.
  unsigned long long exec(const QByteArray& sql);
  // A statement whose whole result is stored and walked; returns the row count.
  int queryRows(const QByteArray& sql);
  // Every row of a statement, each value as text (NULL as empty).
  std::vector<QStringList> queryAll(const QByteArray& sql);
  // The receipt statement as a one-off prepared statement (prepare, bind, execute, fetch,
  // close); returns the length of the text that came back.
  unsigned long receipt(const QByteArray& text);
  // The same statement, prepared once on first use and executed again.
  unsigned long receiptReused(const QByteArray& text);

 private:
  unsigned long executeReceipt(st_mysql_stmt* stmt, const QByteArray& text);
  st_mysql* m_handle = nullptr;
  st_mysql_stmt* m_reused = nullptr;
};

// Resident and peak memory of this process in KiB, from /proc/self/status.
long vmRssKb();
long vmHwmKb();

// Wall and CPU clocks of this process.
double wallSeconds();
double cpuSeconds();

// Wall and CPU time of one piece of work, in seconds; adds up over several.
struct Timing {
  double wall = 0, cpu = 0;
  Timing& operator+=(const Timing& o) {
    wall += o.wall;
    cpu += o.cpu;
    return *this;
  }
};
template <class F>
Timing timed(F&& f) {
  const double w0 = wallSeconds(), c0 = cpuSeconds();
  f();
  return {wallSeconds() - w0, cpuSeconds() - c0};
}

// An environment variable's whole number, or the fallback when it is unset or no number.
int envInt(const char* name, int fallback);

struct Stats {
  double min = 0, median = 0, max = 0;
};
Stats stats(std::vector<double> values);

// The load average line of /proc/loadavg.
QString loadAverage();

// One figure line: "FIGURE <name>: <text>". scripts/bench collects these lines.
void figure(const QString& name, const QString& text);
// A line of context (printed as is).
void note(const QString& text);

}  // namespace bench
