/*
 * Drives a real ServiceRunner against a fresh test database from inside a test fixture. SetUp
 * installs the template, seeds a store row and a user row, opens LocalSettings and stores the
 * database's connection, so startService can later hand that stored connection to the runner. The
 * runner's signals feed the shared log, guarded by logMutex, and the cycles counter. waitFor pumps
 * the Qt event loop so the runner's timer and queued work can run while the test waits. The order
 * helpers build rows from literals quoted by sqlText and jsonText, and printedCodes reads a CUPS
 * queue's PDFs back to count which codes were printed.
 */
#include "support/service_drill.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "settings/local_settings.h"
#include "support/cups_queues.h"

using namespace impresso;

namespace testsupport {

// Quotes s as an SQL string literal by doubling backslashes, which MariaDB treats as escapes, and
// then single quotes: it's becomes 'it''s'. s is taken by value, so replace edits only the copy.
QString sqlText(QString s) {
  return QStringLiteral("'") + s.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''")) +
         u'\'';
}

// Wraps s in double quotes and puts a backslash before each double quote and each backslash, so
// a"b becomes "a\"b". Every other character is copied unchanged.
QString jsonText(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return out + u'"';
}

// The store row uses kStoreId and the user row uses id 1; order() refers to both. LocalSettings is
// opened inside the working directory that dir already switched to, and it must be open before
// storeConnection writes through it.
void ServiceDrill::SetUp() {
  dir.installTemplate();
  db.exec(QStringLiteral(
              "INSERT INTO company VALUES (%1,'Pizzaria Boa'); INSERT INTO users_company VALUES (1,'Caixa')")
              .arg(kStoreId));
  localSettings = std::make_unique<LocalSettings>();
  // On a throw, ASSERT_NO_THROW returns from SetUp before the runner exists; stopService returns
  // early when service is null.
  ASSERT_NO_THROW(localSettings->open());
  service = std::make_unique<ServiceRunner>();
  storeConnection(db.connectionSettings());
}

void ServiceDrill::TearDown() { stopService(); }

// Defaults are set first and edit runs afterwards, so a test overrides only what it needs. A
// failing save() fails the test.
void ServiceDrill::saveSettings(const std::function<void(PrintSettings&)>& edit) {
  PrintSettings settings;
  settings.storeId = kStoreId;
  settings.printDirectly = true;
  settings.printer(PrinterSlot::First).copies = 1;
  settings.paperWidth = 80;
  edit(settings);
  ASSERT_TRUE(settings.save());
}

void ServiceDrill::storeConnection(const ConnectionSettings& connection) {
  localSettings->saveConnection([&](ConnectionSettings& c) {
    const qint32 stored = c.id;  // the stored row, updated in place
    c = connection;
    // Keeps the stored row's id so that saveConnection updates that row; connectionSettings() does
    // not set an id.
    c.id = stored;
    return true;
  });
}

// The log and cycle handlers stay connected for the runner's lifetime. The startFailed handler is
// tied to scope instead, so it is disconnected when this function returns and never writes to
// failure afterwards.
void ServiceDrill::startService(int intervalMs) {
  service->setInterval(intervalMs);
  QObject::connect(service.get(), &ServiceRunner::logLine, [this](const QString& line) {
    std::lock_guard lock(logMutex);
    log << line;
  });
  // Counted however the cycle ends.
  QObject::connect(service.get(), &ServiceRunner::cycleRunningChanged, [this](bool running) {
    if (!running) ++cycles;
  });
  QString failure;
  QObject scope;  // takes the connection with it
  QObject::connect(service.get(), &ServiceRunner::startFailed, &scope,
                   [&failure](const QString& error) { failure = error; });
  service->start(localSettings->connection(), ServiceRunner::StartKind::Asked);
  // Waits up to 60 s for the state to leave Connecting. If the state is then not Online, the
  // ASSERT reports the error captured from startFailed.
  waitFor([&] { return service->state() != ServiceRunner::State::Connecting; }, 60000, "the first connect");
  ASSERT_EQ(service->state(), ServiceRunner::State::Online) << failure.toStdString();
}

void ServiceDrill::stopService() {
  // Returns early when SetUp stopped before the runner was created, or when the runner is already
  // off.
  if (!service || service->isOff()) return;
  service->stop();
  // Allows up to 120 s for a cycle that is still running to end before the runner reports off.
  waitFor([this] { return service->isOff(); }, 120000, "the running cycle");
}

// Polls done roughly every 20 ms, plus up to 50 ms of event processing per pass. On timeout it
// records a non-fatal failure together with the whole log, so the test continues unless the caller
// checks the false.
bool ServiceDrill::waitFor(const std::function<bool()>& done, int timeoutMs, const char* what) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) {
      ADD_FAILURE() << "timed out waiting for " << what << "\nlog:\n" << logText().toStdString();
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

void ServiceDrill::waitCycles(int n, int timeoutMs) {
  // Counts from the current value: with cycles at 3 and n at 2, it waits for 5. A cycle that ended
  // before this call does not count.
  const int until = cycles + n;
  waitFor([&] { return cycles >= until; }, timeoutMs, "the next cycles");
}

QString ServiceDrill::logText() {
  std::lock_guard lock(logMutex);
  return log.join(u'\n');
}

int ServiceDrill::logCount(const QString& part) {
  std::lock_guard lock(logMutex);
  // filter matches part as a case-sensitive substring and counts matching lines, not occurrences.
  return log.filter(part).size();
}

int ServiceDrill::order(const QString& code, const QString& customer, const QString& note) {
  // customer and note go through jsonText inside the JSON, and the whole document then goes
  // through sqlText inside the SQL, so quotes in either stay intact through both layers.
  const QString data =
      QStringLiteral(
          R"({"customerName":%1,"note":%2,"cart":[{"amount":1,"price":30,"item":[{"id":"1","name":"Pizza"}]}]})")
          .arg(jsonText(customer), jsonText(note));
  // status=1 with printed=0 is the waiting state the service picks up. The returned id is the
  // row's auto-increment value.
  return db.insertOrder({QStringLiteral("code=") + sqlText(code),
                         QStringLiteral("company_id=%1").arg(kStoreId), QStringLiteral("user_company_id=1"),
                         QStringLiteral("status=1"), QStringLiteral("printed=0"),
                         QStringLiteral("delivery_type=1"), QStringLiteral("date_created=NOW()"),
                         QStringLiteral("order_data=") + sqlText(data)});
}

int ServiceDrill::unprinted() {
  return db.scalar(QStringLiteral("select count(*) from orders where not printed")).toInt();
}

bool ServiceDrill::isPrinted(int orderId) {
  // scalar returns the column as text, so a set flag reads "1". NULL or a missing row gives an
  // empty string and therefore false.
  return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(orderId)) == u"1";
}

QHash<QString, int> ServiceDrill::printedCodes(const QString& queue) {
  QHash<QString, int> codes;
  for (const QString& pdf : printtest::queuePdfs(queue)) {
    const QStringList lines = printtest::pdfLines(pdf);
    // Only the trimmed first text line of each PDF counts, and a PDF with no lines is skipped. A
    // code printed twice therefore maps to 2.
    if (!lines.isEmpty()) codes[lines.first().trimmed()]++;
  }
  return codes;
}

}  // namespace testsupport
