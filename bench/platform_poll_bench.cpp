// What the stores' polling costs the platform's server: the orders statement, sent as the service
// sends it every interval, against the private MariaDB with the platform tables as the program
// knows them (primary keys only), and again with the index the program asks the platform for, on
// orders (company_id, status, printed).
//
// For each table size: fills `orders` with that many orders of kStores stores in one
// INSERT ... SELECT from a sequence (order_data of the typical order, padded or cut to a given
// size; a few hundred waiting, the others printed). Then, without the index and with it: what the
// service says at its start (the plan check), one store's orders statement timed alone (the
// server's CPU per poll, from the server process's clock, and the poll's wall time), and N
// simulated stores on loopback, each on its own connection, polling at the service's interval
// (the next poll an interval after the last one ended, the first at a random moment of the first
// interval) for a bounded time: the server's CPU per second over that time and the polls'
// latency p50/p99. A run whose demand (stores x CPU per poll / interval) is more than the
// machine's CPUs can give is skipped: it would only show a saturated server, at length.
//
// Environment: IMPRESSO_BENCH_POLL_ORDERS (table sizes, comma-separated; default 100000,1000000),
// _POLL_WAITING (waiting orders, default 300), _POLL_DATA_BYTES (order_data per order, default 800),
// _POLL_STORES (simulated stores, comma-separated; default 100,1000), _POLL_SECONDS (polling time,
// default 30), _POLL_INTERVAL_MS (default the service's 10000), _POLL_SATURATE (1: run the
// saturating runs too), _POLL_BUFFER_POOL_MB (the server's buffer pool for the run, default 2048:
// a platform server holds its tables in memory).
#include <mysql.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "bench_support.h"
#include "db/mysql_library.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "support/test_mariadb.h"

using namespace impresso;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStores = 1000;
constexpr int kTimedStore = 42;
// Polls in flight when the time is up get this long to end; then they are cut off (KILL QUERY) and
// counted. One that ends while the cut-off is under way, on a swamped server, is still timed.
constexpr std::chrono::seconds kGrace{5};

std::vector<int> envList(const char* name, std::vector<int> fallback) {
  const QString text = qEnvironmentVariable(name);
  if (text.isEmpty()) return fallback;
  std::vector<int> values;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) values.push_back(part.toInt());
  return values;
}

QString ms(double seconds, int decimals = 2) { return QString::number(seconds * 1e3, 'f', decimals) + " ms"; }

// CPU seconds the server process has used, all its threads, from /proc.
double serverCpuSeconds() {
  static const QByteArray pid = [] {
    QFile file(testsupport::mariaDbParams().dir + QStringLiteral("/mysqld.pid"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no mysqld.pid in the server's folder");
    return file.readAll().trimmed();
  }();
  QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
  if (!stat.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the server's /proc stat");
  // The fields after the command name (which may hold spaces): utime and stime are the 12th and 13th.
  const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// A client connection of one simulated store (or of the benchmark itself).
class Client {
 public:
  explicit Client(const testsupport::TestDatabase& db) : m_handle(mysql_init(nullptr)) {
    const auto p = db.params();
    unsigned int timeout = 60;
    mysql_options(m_handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m_handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pass = p.password.toUtf8(),
                     name = db.name().toUtf8();
    if (!mysql_real_connect(m_handle, host, user, pass, name, unsigned(p.port), nullptr, 0))
      throw std::runtime_error(std::string("connect: ") + mysql_error(m_handle));
  }
  ~Client() { mysql_close(m_handle); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  unsigned long id() const { return mysql_thread_id(m_handle); }
  // Sends the statement and takes its whole result; returns the row count, or -1 when it failed
  // (cut off at the end of a run).
  long long query(const QByteArray& sql) {
    if (mysql_real_query(m_handle, sql.constData(), sql.size()) != 0) return -1;
    MYSQL_RES* result = mysql_store_result(m_handle);
    if (!result) return mysql_field_count(m_handle) == 0 ? 0 : -1;
    const long long rows = static_cast<long long>(mysql_num_rows(result));
    mysql_free_result(result);
    return rows;
  }
  void exec(const QByteArray& sql) {
    if (query(sql) < 0) throw std::runtime_error(std::string("statement: ") + mysql_error(m_handle));
  }

 private:
  MYSQL* m_handle;
};

// Empties `orders` and fills it with `count` orders of kStores stores, `waiting` of them waiting.
void fillOrders(Client& client, int count, int waiting, int dataBytes) {
  client.exec("TRUNCATE TABLE orders");
  const int step = std::max(1, count / std::max(1, waiting));
  QString data = bench::typicalOrderData();
  data.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("''"));
  // In slices, so that no one transaction holds the whole table.
  constexpr int kSlice = 200000;
  for (int first = 1; first <= count; first += kSlice) {
    const int last = std::min(count, first + kSlice - 1);
    client.exec(QStringLiteral(
                    "INSERT INTO orders (code, company_id, user_company_id, user_client_id, date_created, "
                    "order_data, delivery_type, price_order, price_delivery, price_total, payment_method, "
                    "user_client_phone_number, status, printed) "
                    "SELECT seq, 1 + MOD(seq, %1), 1, 5, NOW() - INTERVAL seq MINUTE, RPAD('%2', %3, ' '), 1, "
                    "127.90, 7.00, 134.90, 1, '11987654321', 1, MOD(seq, %4) <> 0 FROM seq_%5_to_%6")
                    .arg(QString::number(kStores), data, QString::number(dataBytes), QString::number(step),
                         QString::number(first), QString::number(last))
                    .toUtf8());
  }
  client.exec("ANALYZE TABLE orders");
}

struct Alone {
  double serverCpuPerPoll = 0, wallPerPoll = 0;
  long long rows = 0;
};

// The store's orders statement run `runs` times in a row on one connection.
Alone pollAlone(Client& client, int runs) {
  const QByteArray sql = sql::ordersStatement(kTimedStore).toUtf8();
  client.query(sql);  // warm: the first read of a table after its load
  Alone alone;
  const double cpu0 = serverCpuSeconds();
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) alone.rows = client.query(sql);
  alone.wallPerPoll = std::chrono::duration<double>(Clock::now() - t0).count() / runs;
  alone.serverCpuPerPoll = (serverCpuSeconds() - cpu0) / runs;
  return alone;
}

struct PollRun {
  long polls = 0, unfinished = 0;
  double serverCpuPerSecond = 0, p50 = 0, p99 = 0, max = 0;
};

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5))];
}

// `stores` connections, each polling its own store every interval for `seconds`.
PollRun pollMany(const testsupport::TestDatabase& db, int stores, int seconds, std::chrono::milliseconds interval) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < stores; ++i) clients.push_back(std::make_unique<Client>(db));
  Client control(db);
  std::vector<std::vector<double>> latencies(stores);
  std::vector<std::atomic<bool>> inFlight(stores);
  std::atomic<long> failed{0};
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < stores; ++i) {
    threads.emplace_back([&, i] {
      const MysqlThreadScope scope;
      const QByteArray sql = sql::ordersStatement(1 + i % kStores).toUtf8();
      std::mt19937 random(i);
      auto next = start + std::chrono::milliseconds(std::uniform_int_distribution<long>(0, interval.count() - 1)(random));
      while (next < end) {
        std::this_thread::sleep_until(next);
        inFlight[i] = true;
        const auto sent = Clock::now();
        const bool ok = clients[i]->query(sql) >= 0;
        const auto done = Clock::now();
        inFlight[i] = false;
        if (!ok) {
          ++failed;
          break;
        }
        latencies[i].push_back(std::chrono::duration<double>(done - sent).count());
        next = done + interval;  // as the service: the next tick an interval after the cycle ended
      }
    });
  }
  std::this_thread::sleep_until(start);
  const double cpu0 = serverCpuSeconds();
  std::this_thread::sleep_until(end);
  const double cpu1 = serverCpuSeconds();
  // What is still running gets a moment, then is cut off (and counted, not timed).
  const auto cutOff = Clock::now() + kGrace;
  while (Clock::now() < cutOff &&
         std::any_of(inFlight.begin(), inFlight.end(), [](const std::atomic<bool>& f) { return f.load(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < stores; ++i)
    if (inFlight[i]) control.query(QByteArray("KILL QUERY ") + QByteArray::number(qulonglong(clients[i]->id())));
  for (std::thread& t : threads) t.join();

  PollRun run;
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  run.polls = long(all.size());
  run.unfinished = failed;
  run.serverCpuPerSecond = (cpu1 - cpu0) / seconds;
  run.p50 = percentile(all, 0.50);
  run.p99 = percentile(all, 0.99);
  run.max = all.empty() ? 0 : all.back();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  initMysqlLibrary();
  const std::vector<int> sizes = envList("IMPRESSO_BENCH_POLL_ORDERS", {100000, 1000000});
  const std::vector<int> storeCounts = envList("IMPRESSO_BENCH_POLL_STORES", {100, 1000});
  const int waiting = bench::envInt("IMPRESSO_BENCH_POLL_WAITING", 300);
  const int dataBytes = bench::envInt("IMPRESSO_BENCH_POLL_DATA_BYTES", 800);
  const int seconds = bench::envInt("IMPRESSO_BENCH_POLL_SECONDS", 30);
  const std::chrono::milliseconds interval(bench::envInt("IMPRESSO_BENCH_POLL_INTERVAL_MS", 10000));
  const bool saturate = bench::envInt("IMPRESSO_BENCH_POLL_SATURATE", 0) != 0;
  const int bufferPoolMb = bench::envInt("IMPRESSO_BENCH_POLL_BUFFER_POOL_MB", 2048);
  const int cpus = int(std::thread::hardware_concurrency());

  testsupport::TestDatabase db;
  Client admin(db);
  admin.exec(QStringLiteral("SET GLOBAL innodb_buffer_pool_size = %1").arg(qint64(bufferPoolMb) << 20).toUtf8());
  const int maxStores = *std::max_element(storeCounts.begin(), storeCounts.end());
  admin.exec(QStringLiteral("SET GLOBAL max_connections = %1").arg(maxStores + 100).toUtf8());
  db.exec(QStringLiteral("INSERT INTO users_company VALUES (1, 'Atendente'); "
                         "INSERT INTO users_client VALUES (5, '11987654321', 'Maria'); "
                         "INSERT INTO company SELECT seq, CONCAT('Loja ', seq) FROM seq_1_to_%1")
              .arg(kStores));
  bench::note(QStringLiteral("%1 stores, %2 waiting orders, order_data %3 bytes, interval %4 ms, "
                             "polling %5 s, buffer pool %6 MiB, %7 CPUs, load %8")
                  .arg(kStores)
                  .arg(waiting)
                  .arg(dataBytes)
                  .arg(interval.count())
                  .arg(seconds)
                  .arg(bufferPoolMb)
                  .arg(cpus)
                  .arg(bench::loadAverage()));

  OrderDatabase service([] { return kTimedStore; });
  service.connect(false, db.connectionSettings());
  for (int size : sizes) {
    const auto t0 = Clock::now();
    fillOrders(admin, size, waiting, dataBytes);
    bench::note(QStringLiteral("\n%1 orders loaded in %2 s (%3 MiB of table)")
                    .arg(size)
                    .arg(std::chrono::duration<double>(Clock::now() - t0).count(), 0, 'f', 1)
                    .arg(db.scalar(QStringLiteral("SELECT ROUND(data_length / 1048576) FROM information_schema.tables "
                                                  "WHERE table_schema = DATABASE() AND table_name = 'orders'"))));
    for (bool indexed : {false, true}) {
      const QString name = QStringLiteral("poll %1 orders %2").arg(size).arg(indexed ? "indexed" : "unindexed");
      if (indexed) {
        const auto i0 = Clock::now();
        admin.exec("CREATE INDEX waiting ON orders (company_id, status, printed)");
        bench::note(QStringLiteral("index made in %1 s")
                        .arg(std::chrono::duration<double>(Clock::now() - i0).count(), 0, 'f', 1));
      }
      bench::note(QStringLiteral("the service says: %1")
                      .arg(service.ordersPlanWarning(kTimedStore).value_or(QStringLiteral("(nothing)"))));
      const Alone alone = pollAlone(admin, indexed ? 2000 : 5);
      bench::figure(name + QStringLiteral(", one poll alone"),
                    QStringLiteral("server CPU %1, wall %2 (%3 rows); one server CPU carries %4 stores at the "
                                   "interval")
                        .arg(ms(alone.serverCpuPerPoll, 3), ms(alone.wallPerPoll, 3))
                        .arg(alone.rows)
                        .arg(qint64(double(interval.count()) / 1e3 / std::max(alone.serverCpuPerPoll, 1e-6))));
      for (int stores : storeCounts) {
        const double demand = stores * alone.serverCpuPerPoll / (double(interval.count()) / 1e3);
        if (demand > cpus && !saturate) {
          bench::figure(QStringLiteral("%1, %2 stores").arg(name).arg(stores),
                        QStringLiteral("not run: needs %1 server CPUs, the machine has %2")
                            .arg(demand, 0, 'f', 1)
                            .arg(cpus));
          continue;
        }
        const PollRun run = pollMany(db, stores, seconds, interval);
        bench::figure(QStringLiteral("%1, %2 stores").arg(name).arg(stores),
                      QStringLiteral("%1 polls in %2 s (%3 cut off), server CPU %4 % of one CPU, latency p50 %5, "
                                     "p99 %6, max %7")
                          .arg(run.polls)
                          .arg(seconds)
                          .arg(run.unfinished)
                          .arg(run.serverCpuPerSecond * 100, 0, 'f', 1)
                          .arg(ms(run.p50), ms(run.p99), ms(run.max)));
      }
      if (indexed) admin.exec("DROP INDEX waiting ON orders");
    }
  }
  admin.exec("TRUNCATE TABLE orders");
  // Back to what scripts/services/mariadb-start gives the server.
  admin.exec("SET GLOBAL innodb_buffer_pool_size = 67108864");
  admin.exec("SET GLOBAL max_connections = 500");
  return 0;
}
