#include "bench_support.h"

#include <mysql.h>

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/error.h"
#include "orders/order_database.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

namespace bench {

// Only counts; nothing is shown.
void LeanSpooler::preview(const QString&, int, impresso::PrinterSlot) { ++previews; }

// Lays nothing out and returns an empty document; the receipt text only reaches onRender, when
// that callback is set.
impresso::ReceiptDocument LeanSpooler::render(const QString& receipt, int, impresso::PrinterSlot) {
  ++renders;
  if (onRender) onRender(receipt);
  return {};
}

// Job ids start at 1 and grow by one per call, so the first submit returns 1 and the third returns
// 3.
int LeanSpooler::submit(const QString&, const impresso::ReceiptDocument&, const QString&) {
  ++submits;
  return ++m_lastId;
}

// Each queried job is reported completed at once, and each query is counted so a caller can check
// one query per order.
impresso::JobStatus LeanSpooler::jobState(int) {
  ++stateQueries;
  impresso::JobStatus status;
  status.state = impresso::JobState::Completed;
  return status;
}

// Returns 0 for any printer and title, a value submit never hands out because its ids start at 1.
int LeanSpooler::findJob(const QString&, const QString&) { return 0; }

// The printer is always idle and accepting jobs.
impresso::PrinterStatus LeanSpooler::printerState(const QString&) {
  impresso::PrinterStatus status;
  status.state = impresso::PrinterState::Idle;
  status.acceptingJobs = true;
  return status;
}

// Returned unquoted; insertOrders passes it through sqlText before putting it into an INSERT.
QString typicalOrderData() {
  return QStringLiteral(
      R"j({"customer_name":"Maria Aparecida Souza","customer_phone_number":"11987654321",)j"
      R"j("hash_token_fcm":"fcm:APA91bHPRgkF3JUikC4ENAHEeMrd41Zxv3hVZjC9KtT8OvPVGJ-hQMRKRrZuJAEcl7B338qju59zJMjw2DELjzEvxwYv7hH5Ynpc1ODQ0aT4U4OFEeco8ohsN5PjL1iC2dNtk2BAokeMCg2ZXKqpc8FXKmhX94kIxQ",)j"
      R"j("note":"Interfone quebrado, ligar ao chegar. Troco para 100.","priceDiscount":5.00,"cart":[)j"
      // A half-and-half large pizza with additionals and a stuffed crust.
      R"j({"amount":1,"price":71.40,"cartItemCode":"a81f-22","note":"sem cebola na metade calabresa",)j"
      R"j("item":[{"id":"101","name":"Pizza Calabresa","description":"Molho de tomate, mussarela, calabresa fatiada e cebola",)j"
      R"j("category_id":"C1","company_id":"7","price":"54.90","price_offer":"0","img":"https://cdn.example/i/101.jpg",)j"
      R"j("hidden":"0","position":"1","item_type":"1","preparation_time":"30","serve_people_amount":"3"},)j"
      R"j({"id":"102","name":"Pizza Marguerita","description":"Molho de tomate, mussarela, tomate e manjericão",)j"
      R"j("category_id":"C1","company_id":"7","price":"52.90","price_offer":"0","img":"https://cdn.example/i/102.jpg",)j"
      R"j("hidden":"0","position":"2","item_type":"1","preparation_time":"30","serve_people_amount":"3"}],)j"
      R"j("size":[{"id":"9","item_id":"101","company_id":"7","category_id":"C1","name":"Grande (8 fatias)","price":"54.90"},)j"
      R"j({"id":"10","item_id":"102","company_id":"7","category_id":"C1","name":"Grande (8 fatias)","price":"52.90"}],)j"
      R"j("additionalsAmount":["201_1","202_1","203_2"],"additionals":[)j"
      R"j({"id":"201","name":"Bacon","price":"4.50","additional_category_id":"A1","company_id":"7","description":"Bacon em cubos","max":"3"},)j"
      R"j({"id":"202","name":"Catupiry","price":"6.00","additional_category_id":"A1","company_id":"7","description":"","max":"1"},)j"
      R"j({"id":"203","name":"Orégano extra","price":"0","additional_category_id":"A2","company_id":"7","description":"","max":"2"}],)j"
      R"j("optionAmount":["301_1"],"option":[{"id":"301","name":"Borda recheada de cheddar","price":"8.00","category_id":"C2","company_id":"7"}]},)j"
      // Two sodas with a flavour option.
      R"j({"amount":2,"price":12.00,"cartItemCode":"b02c-10","note":"",)j"
      R"j("item":[{"id":"110","name":"Refrigerante 2 litros","category_id":"C4","company_id":"7","price":"12.00","hidden":"0"}],)j"
      R"j("size":[],"additionalsAmount":[],"additionals":[],)j"
      R"j("optionAmount":["310_2"],"option":[{"id":"310","name":"Guaraná","price":"0","category_id":"C3","company_id":"7"}]},)j"
      // A dessert.
      R"j({"amount":1,"price":18.50,"cartItemCode":"c3d4-01","note":"bem quente",)j"
      R"j("item":[{"id":"120","name":"Petit gâteau com sorvete","category_id":"C5","company_id":"7","price":"18.50","hidden":"0"}],)j"
      R"j("size":[],"additionalsAmount":[],"additionals":[],"optionAmount":[],"option":[]}]})j");
}

// Stored in the delivery_address column after the same sqlText quoting as the order data.
QString typicalDeliveryAddress() {
  return QStringLiteral(
      R"j("{"street":"Rua das Acácias","number":"1250","district":"Jardim Paulista","zip_code":"01452-000",)j"
      R"j("city":"São Paulo","city_id":"3550308","district_id":"88","complement":"Bloco B, apto 42",)j"
      R"j("reference":"Em frente à padaria"}")j");
}

namespace {

// Backslashes are doubled and single quotes become '', then the text is wrapped in quotes: a'b\c
// becomes 'a''b\\c'.
QString sqlText(const QString& value) {
  QString escaped = value;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

}  // namespace

// Every %1 becomes kStoreId; the A9 category row belongs to store 8 instead.
void insertStore(const testsupport::TestDatabase& db) {
  db.exec(
      QStringLiteral("INSERT INTO company VALUES (%1,'Pizzaria Bella Napoli');"
                     "INSERT INTO users_company VALUES (1,'Atendente Carla');"
                     "INSERT INTO users_client VALUES (5,'11987654321','Maria Aparecida Souza');"
                     "INSERT INTO item_additional_category VALUES "
                     "('A1',%1,'Adicionais'),('A2',%1,'Temperos'),('A9',8,'Outra loja');"
                     "INSERT INTO category VALUES ('C1',%1,'Pizzas'),('C2',%1,'Bordas'),('C3',%1,'Sabores'),"
                     "('C4',%1,'Bebidas'),('C5',%1,'Sobremesas')")
          .arg(kStoreId));
}

// Rows are counted from the largest id present before the insert, so rows already in the table are
// not returned. With count 450 the loop sends three INSERTs of 200, 200 and 50 rows. If the number
// of new ids differs from count, the function throws.
std::vector<int> insertOrders(const testsupport::TestDatabase& db, int count, int firstCode) {
  const QString data = sqlText(typicalOrderData());
  const QString address = sqlText(typicalDeliveryAddress());
  const int before = db.scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM orders")).toInt();
  // Upper bound on the rows sent in one INSERT statement.
  constexpr int kBatch = 200;
  for (int done = 0; done < count;) {
    QStringList rows;
    // done advances only here; the outer loop has no step of its own and ends once done reaches
    // count.
    for (int i = 0; i < kBatch && done < count; ++i, ++done) {
      // Codes run from firstCode upward (1001, 1002, …). The minute is done modulo 60,
      // zero-padded, so done 5 gives 19:05:00 and done 65 does too. The JSON texts are substituted
      // last in a single multi-argument call, so a % digit inside them is never taken as a
      // placeholder.
      rows << QStringLiteral(
                  "('%1',%2,1,5,NULL,0,NULL,'2025-01-12 19:%3:00',%4,0,127.90,7.00,129.90,0,0,%5,200.00,"
                  "'11987654321',1,0)")
                  .arg(firstCode + done)
                  .arg(kStoreId)
                  .arg(done % 60, 2, 10, QLatin1Char('0'))
                  .arg(data, address);
    }
    // The column list matches the row template's value order; status 1 and printed 0 come last.
    db.exec(QStringLiteral(
                "INSERT INTO orders (code, company_id, user_company_id, user_client_id, delivery_table, "
                "is_schedule_order, datetime_schedule_order, date_created, order_data, delivery_type, "
                "price_order, "
                "price_delivery, price_total, price_cost, payment_method, delivery_address, price_exchanged, "
                "user_client_phone_number, status, printed) VALUES ") +
            rows.join(QLatin1Char(',')));
  }
  std::vector<int> ids;
  for (const auto& v :
       db.column(QStringLiteral("SELECT id FROM orders WHERE id > %1 ORDER BY id").arg(before)))
    ids.push_back(v ? v->toInt() : 0);
  if (static_cast<int>(ids.size()) != count) throw std::runtime_error("orders were not inserted");
  return ids;
}

void connectService(impresso::PrintService& service, const testsupport::TestDatabase& db,
                    const QString& printer) {
  // The connection settings come from the test database's own parameters; the port is stored as
  // text.
  const auto p = db.params();
  impresso::ConnectionSettings c;
  c.server = p.host;
  c.port = QString::number(p.port);
  c.database = db.name();
  c.username = p.user;
  c.password = p.password;
  service.resetConnection(c);
  // The settings must be saved before connect is called; a failed save throws instead of
  // connecting without them.
  impresso::PrintSettings settings;
  settings.storeId = kStoreId;
  settings.printDirectly = true;
  settings.printer(impresso::PrinterSlot::First).printer = printer;
  settings.printer(impresso::PrinterSlot::First).copies = 1;
  settings.printer(impresso::PrinterSlot::First).summary = false;
  settings.additionalsLayout = impresso::AdditionalsLayout::OnePerLine;
  settings.paperWidth = 80;
  settings.receiveAutomatically = true;
  if (!settings.save()) throw std::runtime_error("cannot store the print settings");
  // Called with true, as the service start does according to the header.
  service.connect(true);
}

// Sets a 15-second connect timeout and the utf8mb4 character set before connecting. The UTF-8 byte
// arrays stay alive until mysql_real_connect returns.
BareConnection::BareConnection(const testsupport::TestDatabase& db) {
  const auto p = db.params();
  m_handle = mysql_init(nullptr);
  if (!m_handle) throw std::runtime_error("mysql_init failed");
  unsigned int timeout = 15;
  mysql_options(m_handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m_handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const QByteArray host = p.host.toUtf8(), user = p.user.toUtf8(), pass = p.password.toUtf8(),
                   name = db.name().toUtf8();
  if (!mysql_real_connect(m_handle, host.constData(), user.constData(), pass.constData(), name.constData(),
                          static_cast<unsigned>(p.port), nullptr, 0)) {
    // The message is copied before mysql_close releases the handle that holds it. The handle is
    // closed here because the destructor does not run when the constructor throws.
    const std::string error = mysql_error(m_handle);
    mysql_close(m_handle);
    throw std::runtime_error("bare connection: " + error);
  }
}

BareConnection::~BareConnection() {
  // The reused statement is closed before the connection it belongs to.
  if (m_reused) mysql_stmt_close(m_reused);
  mysql_close(m_handle);
}

// Sends the statement as text and returns the affected-row count from the connector.
unsigned long long BareConnection::exec(const QByteArray& sql) {
  if (mysql_real_query(m_handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    throw std::runtime_error(std::string("bare exec: ") + mysql_error(m_handle));
  return mysql_affected_rows(m_handle);
}

// The whole result is stored client-side and then walked row by row, so the count includes the
// transfer of every row. A statement without a result set gives a null result and throws.
int BareConnection::queryRows(const QByteArray& sql) {
  if (mysql_real_query(m_handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    throw std::runtime_error(std::string("bare query: ") + mysql_error(m_handle));
  MYSQL_RES* result = mysql_store_result(m_handle);
  if (!result) throw std::runtime_error(std::string("bare query: ") + mysql_error(m_handle));
  int rows = 0;
  while (mysql_fetch_row(result)) ++rows;
  mysql_free_result(result);
  return rows;
}

// Values are built from the column lengths, so embedded zero bytes do not cut them short. A NULL
// column becomes a null QString.
std::vector<QStringList> BareConnection::queryAll(const QByteArray& sql) {
  if (mysql_real_query(m_handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
    throw std::runtime_error(std::string("bare query: ") + mysql_error(m_handle));
  MYSQL_RES* result = mysql_store_result(m_handle);
  if (!result) throw std::runtime_error(std::string("bare query: ") + mysql_error(m_handle));
  std::vector<QStringList> rows;
  const unsigned int width = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    QStringList values;
    for (unsigned int i = 0; i < width; ++i)
      values << (row[i] ? QString::fromUtf8(row[i], static_cast<qsizetype>(lengths[i])) : QString());
    rows.push_back(values);
  }
  mysql_free_result(result);
  return rows;
}

// The parameter length is passed by pointer, so paramLength must live until execute returns. The
// output buffer is one byte longer than the sent text. The function reports only the returned
// length and discards the text.
unsigned long BareConnection::executeReceipt(MYSQL_STMT* stmt, const QByteArray& text) {
  MYSQL_BIND param{};
  unsigned long paramLength = static_cast<unsigned long>(text.size());
  param.buffer_type = MYSQL_TYPE_STRING;
  param.buffer = const_cast<char*>(text.constData());
  param.buffer_length = paramLength;
  param.length = &paramLength;
  if (mysql_stmt_bind_param(stmt, &param) != 0 || mysql_stmt_execute(stmt) != 0 ||
      mysql_stmt_store_result(stmt) != 0)
    throw std::runtime_error(std::string("bare receipt: ") + mysql_stmt_error(stmt));
  std::vector<char> buffer(static_cast<std::size_t>(text.size()) + 1);
  unsigned long length = 0;
  my_bool isNull = 0;
  MYSQL_BIND out{};
  out.buffer_type = MYSQL_TYPE_STRING;
  out.buffer = buffer.data();
  out.buffer_length = static_cast<unsigned long>(buffer.size());
  out.length = &length;
  out.is_null = &isNull;
  if (mysql_stmt_bind_result(stmt, &out) != 0) throw std::runtime_error(mysql_stmt_error(stmt));
  // Fetches until the connector reports no more rows or an error, so the result is consumed before
  // it is freed and the statement can run again.
  while (mysql_stmt_fetch(stmt) == 0) {
  }
  mysql_stmt_free_result(stmt);
  return length;
}

// Prepares, runs and closes a new statement on each call. The size passed to prepare excludes the
// terminating zero. The statement is closed on the success path and on the exception path alike.
unsigned long BareConnection::receipt(const QByteArray& text) {
  MYSQL_STMT* stmt = mysql_stmt_init(m_handle);
  static const char kSql[] = "select ? comprovante";
  if (!stmt || mysql_stmt_prepare(stmt, kSql, sizeof kSql - 1) != 0)
    throw std::runtime_error(std::string("bare prepare: ") + mysql_error(m_handle));
  try {
    const unsigned long length = executeReceipt(stmt, text);
    mysql_stmt_close(stmt);
    return length;
  } catch (...) {
    mysql_stmt_close(stmt);
    throw;
  }
}

// Prepared only on the first call and kept in m_reused; later calls only bind, execute and fetch.
unsigned long BareConnection::receiptReused(const QByteArray& text) {
  if (!m_reused) {
    m_reused = mysql_stmt_init(m_handle);
    static const char kSql[] = "select ? comprovante";
    if (!m_reused || mysql_stmt_prepare(m_reused, kSql, sizeof kSql - 1) != 0)
      throw std::runtime_error(std::string("bare prepare: ") + mysql_error(m_handle));
  }
  return executeReceipt(m_reused, text);
}

namespace {

// Takes the first token after "key:". For a line "VmRSS:  12345 kB" it returns 12345. It throws
// when the file cannot be read or the key is absent.
long statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read /proc/self/status");
  const QByteArray prefix = QByteArray(key) + ':';
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
  }
  throw std::runtime_error(std::string("no ") + key + " in /proc/self/status");
}

// Joins seconds and nanoseconds into one value: tv_sec 3 and tv_nsec 250000000 give 3.25.
double clockSeconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

long vmRssKb() { return statusKb("VmRSS"); }
long vmHwmKb() { return statusKb("VmHWM"); }
// A monotonic clock, so wall intervals are not disturbed by changes to the system time.
double wallSeconds() { return clockSeconds(CLOCK_MONOTONIC); }
// CPU time of the whole process across all its threads.
double cpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The vector is taken by value, so sorting leaves the caller's order untouched. An empty input
// gives all zeros. For an even count the median is the mean of the two middle values: {1, 3, 4,
// 10} gives 3.5.
Stats stats(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  const std::size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  // An unreadable file gives "?" instead of an exception, since this value is only context.
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(f.readAll()).trimmed();
}

void figure(const QString& name, const QString& text) {
  // Flushed at once, so figure and note lines keep their order even when stdout is a pipe.
  std::printf("FIGURE %s: %s\n", name.toUtf8().constData(), text.toUtf8().constData());
  std::fflush(stdout);
}

void note(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

int envInt(const char* name, int fallback) {
  bool ok = false;
  // ok is false when the variable is unset or not a whole number, e.g. "abc", which gives the
  // fallback. An explicit "0" is returned as 0.
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok ? v : fallback;
}

}  // namespace bench
