// Drills on the built program left alone at a store's counter, in a real X server against the
// private MariaDB and CUPS: the database down when it starts, a link that connects and never
// answers, the database restarted while it runs. Seen from outside (xwininfo, import): the main
// window is up at once, no box waits for an answer, and the waiting order is printed and marked
// with no input once the database answers. It stops the shared MariaDB (stopMariaDb), so ctest
// runs it alone. Without the services' environment the tests fail.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/program_e2e.h"
#include "support/store_setup.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using namespace e2e;

namespace {

const QString kMainTitle = QStringLiteral("Serviço de impressão");
constexpr int kStoreId = 42;
constexpr qint64 kTickMs = 10000;
// After the try that finds the database: the cycle, CUPS's filters and the timer's own slack.
constexpr qint64 kPrintMarginMs = 5000;
// An order is marked once CUPS reports its job completed; the cycle that submits it rarely sees
// that, so the window asks for a look 2 s later.
constexpr qint64 kMarkLagMs = 5000;
// The log's font is 12 px: a text taller than this holds two lines or more.
constexpr int kOneLinePx = 18;

// The first tick (counted from the start, the one at once being 0) at or after `ms` at which the
// service tries the database again after failing at its start: ticks 0, 1, 3, 7, 13, 19...
// (each tick at first, then less often, at most once a minute).
qint64 retryTickAtOrAfter(qint64 ms) {
  for (qint64 tick = 0, gap = 1;; tick += gap, gap = std::min<qint64>(gap * 2, 6))
    if (tick * kTickMs >= ms) return tick;
}

// A TCP endpoint of the test on 127.0.0.1 standing in for the database host. At first it accepts
// connections and never sends a byte: the client's connect succeeds and then it waits for the
// server's greeting until its own timeout (a stalled link). After forwardTo() every new
// connection is relayed to the real server (the link is back); connections already stalled stay
// stalled, as on a real link. It runs on a thread of its own so that it keeps answering while the
// test waits or runs its tools.
class Link {
 public:
  Link() {
    m_clock.start();
    m_context.moveToThread(&m_thread);
    m_thread.start();
    inThread([this] {
      m_server = new QTcpServer(&m_context);
      QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] { accept(); });
      if (m_server->listen(QHostAddress::LocalHost)) m_port = m_server->serverPort();
    });
    if (m_port == 0) throw std::runtime_error("the test's link cannot listen on 127.0.0.1");
  }
  ~Link() {
    inThread([this] {
      qDeleteAll(m_context.children());
      m_context.moveToThread(QCoreApplication::instance()->thread());
    });
    m_thread.quit();
    m_thread.wait();
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  quint16 port() const { return m_port; }
  void forwardTo(const QString& host, quint16 port) {
    inThread([&] {
      m_upstreamHost = host;
      m_upstreamPort = port;
    });
  }
  int connections() const { return m_connections; }
  // Stalled connections still open.
  int stalledOpen() const {
    std::lock_guard lock(m_mutex);
    return int(
        std::count_if(m_stalls.begin(), m_stalls.end(), [](const Stall& s) { return s.closedMs < 0; }));
  }
  // Each stalled connection: when it was accepted and when the client closed it (-1: still open),
  // in milliseconds on the link's clock.
  struct Stall {
    qint64 acceptedMs = -1, closedMs = -1;
  };
  std::vector<Stall> stalls() const {
    std::lock_guard lock(m_mutex);
    return m_stalls;
  }
  qint64 now() const { return m_clock.elapsed(); }

 private:
  void inThread(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
  }

  void accept() {
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
      ++m_connections;
      if (m_upstreamPort == 0) {
        std::size_t index = 0;
        {
          std::lock_guard lock(m_mutex);
          index = m_stalls.size();
          m_stalls.push_back({m_clock.elapsed(), -1});
        }
        QObject::connect(client, &QTcpSocket::disconnected, &m_context, [this, client, index] {
          std::lock_guard lock(m_mutex);
          m_stalls[index].closedMs = m_clock.elapsed();
          client->deleteLater();
        });
        continue;
      }
      auto* upstream = new QTcpSocket(client);
      QObject::connect(client, &QTcpSocket::readyRead, upstream, [=] { upstream->write(client->readAll()); });
      QObject::connect(upstream, &QTcpSocket::readyRead, client, [=] { client->write(upstream->readAll()); });
      QObject::connect(client, &QTcpSocket::disconnected, upstream, [=] {
        upstream->disconnectFromHost();
        client->deleteLater();
      });
      QObject::connect(upstream, &QTcpSocket::disconnected, client, [=] { client->disconnectFromHost(); });
      QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [=] { client->disconnectFromHost(); });
      upstream->connectToHost(m_upstreamHost, m_upstreamPort);
    }
  }

  QThread m_thread;
  QObject m_context;  // lives on m_thread; parent of the server and the sockets
  QElapsedTimer m_clock;
  QTcpServer* m_server = nullptr;
  quint16 m_port = 0;
  QString m_upstreamHost;
  quint16 m_upstreamPort = 0;
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::vector<Stall> m_stalls;
};

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    display();
    ASSERT_TRUE(QFile::exists(QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/impresso")));
    work.installTemplate();
    // A queue of the drill's own, empty.
    queue = QStringLiteral("Unattended%1").arg(++drills);
    printtest::addQueue(queue);
    printtest::clearQueue(queue);
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'); "
                           "INSERT INTO users_company (id, name) VALUES (3, 'Caixa')")
                .arg(kStoreId));
    PrintSettings settings;
    settings.storeId = kStoreId;
    settings.printer(PrinterSlot::First).printer = queue;
    settings.printer(PrinterSlot::First).copies = 1;
    settings.printDirectly = true;
    settings.paperWidth = 80;
    ASSERT_TRUE(settings.save());
    storeConnection(db.connectionSettings());
  }

  void TearDown() override {
    if (program) {
      program->kill();
      EXPECT_TRUE(waitFor([] { return countViewable(kMainTitle) == 0; }, 30000));
    }
    if (dbStopped) testsupport::startMariaDb();
    printtest::deleteQueue(queue);
  }

  void storeConnection(ConnectionSettings connection) {
    connection.domain = QStringLiteral("pizzariabella.com.br");
    testsupport::storeConnection(connection);
  }

  int order(const QString& code) { return testsupport::insertWaitingOrder(db, kStoreId, code); }
  // When an order's receipt arrived (the queue holding `pdfs` PDFs, by the deadline) and when the
  // order was marked (by the deadline plus the marking's lag), in ms from the program's start.
  struct Arrival {
    bool ok = false;
    qint64 printedMs = 0, markedMs = 0;
  };
  Arrival printedAndMarked(int orderId, int pdfs, qint64 deadlineMs) {
    Arrival a;
    if (!watch([&] { return printtest::queuePdfs(queue).size() >= pdfs; }, deadlineMs - program->elapsedMs(),
               "the receipt"))
      return a;
    a.printedMs = program->elapsedMs();
    if (!watch([&] { return isPrinted(orderId); }, deadlineMs + kMarkLagMs - program->elapsedMs(),
               "the order marked"))
      return a;
    a.markedMs = program->elapsedMs();
    a.ok = true;
    return a;
  }

  bool isPrinted(int orderId) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(orderId)) == u"1";
  }
  // How many of the queue's PDFs show the code.
  int receiptsOf(const QString& code) {
    int n = 0;
    for (const QString& pdf : printtest::queuePdfs(queue)) n += printtest::pdfText(pdf).contains(code);
    return n;
  }

  void stopDatabase() {
    testsupport::stopMariaDb();
    dbStopped = true;
  }
  void startDatabase() {
    testsupport::startMariaDb();
    dbStopped = false;
  }

  // Starts the program; its main window must come on the screen whatever the database does (how
  // soon is bench/window_start_bench's figure).
  void startProgram() {
    program = std::make_unique<Program>(work.path(), runtime.path());
    // One light look per poll, so that the watching takes little from the starting program.
    const auto shown = [&] {
      const printtest::ProcessResult info =
          printtest::run(QStringLiteral("xwininfo"),
                         {QStringLiteral("-display"), display(), QStringLiteral("-name"), kMainTitle});
      if (!info.out.contains(QStringLiteral("Map State: IsViewable"))) return false;
      static const QRegularExpression id(QStringLiteral("Window id: (0x[0-9a-f]+)"));
      mainWindow = id.match(info.out).captured(1);
      return true;
    };
    ASSERT_TRUE(waitFor(shown, 60000, 20)) << program->output().toStdString();
    windowMs = program->elapsedMs();
    std::cout << "[ measured ] main window viewable " << windowMs << " ms after the start\n";
  }

  // Waits for the condition while the program runs with its main window alone on the screen: a
  // message box, or any other window, waiting for an answer fails the drill at once.
  bool watch(const std::function<bool()>& done, qint64 timeoutMs, const char* what) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      if (!program->running()) {
        ADD_FAILURE() << "the program ended while waiting for " << what << ":\n"
                      << program->output().toStdString();
        return false;
      }
      QStringList others;
      int mains = 0;
      for (const XWindow& w : viewableWindows()) {
        if (w.name == kMainTitle)
          ++mains;
        else
          others << w.name;
      }
      if (mains != 1 || !others.isEmpty()) {
        saveScreenshot(QString(), QStringLiteral("unattended_e2e_unexpected_window"));
        ADD_FAILURE() << "while waiting for " << what << ": " << mains
                      << " main windows, others: " << others.join(QStringLiteral(", ")).toStdString();
        return false;
      }
      if (done()) return true;
      if (timer.elapsed() > timeoutMs) {
        saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_timeout"));
        ADD_FAILURE() << "timed out (" << timeoutMs << " ms) waiting for " << what;
        return false;
      }
      QThread::msleep(100);
    }
  }

  // Height in pixels of the text in the window's log (the log's top, right of the logo).
  int logTextHeight() {
    const QString file = runtime.filePath(QStringLiteral("capture.png"));
    printtest::runOk(QStringLiteral("import"),
                     {QStringLiteral("-display"), display(), QStringLiteral("-window"), mainWindow, file});
    const QImage shot(file);
    if (shot.isNull()) throw std::runtime_error("import gave no picture of the main window");
    // The client area is 631 x 427 below the menu; the log's box starts at (323, 41) and is
    // 292 x 351, its text inset by a few pixels.
    const QRect area(shot.width() - 631 + 323 + 6, shot.height() - 427 + 41 + 6, 260, 351 - 12);
    const QImage log = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    const QRgb background = log.pixel(log.width() - 1, log.height() - 1);
    int first = -1, last = -1;
    for (int y = 0; y < log.height(); ++y)
      for (int x = 0; x < log.width(); ++x)
        if (std::abs(qGray(log.pixel(x, y)) - qGray(background)) > 64) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return first < 0 ? 0 : last - first + 1;
  }
  // The log's text height once it has kept it for a second (its last queued line is shown).
  int settledLogHeight() {
    int height = -1;
    QElapsedTimer same;
    same.start();
    watch(
        [&] {
          const int h = logTextHeight();
          if (h != height) {
            height = h;
            same.restart();
          }
          return same.elapsed() >= 1000;
        },
        30000, "a settled log");
    return height;
  }

  static inline int drills = 0;
  testsupport::ScopedWorkDir work;
  QTemporaryDir runtime;
  testsupport::TestDatabase db;
  QString queue;
  bool dbStopped = false;
  std::unique_ptr<Program> program;
  QString mainWindow;
  qint64 windowMs = 0;
};

TEST_F(Unattended, DatabaseDownAtStartPrintsOnceItIsStarted) {
  const int id = order(QStringLiteral("UN-101"));
  stopDatabase();
  startProgram();
  // The first connect, at once, is refused: its line reaches the log and nothing asks anything.
  ASSERT_TRUE(watch([&] { return logTextHeight() > kOneLinePx; }, 30000, "the failure in the log"));
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_no_connection"));  // "SEM CONEXÃO"
  EXPECT_TRUE(printtest::queuePdfs(queue).isEmpty());

  startDatabase();
  const qint64 answeredMs = program->elapsedMs();
  // The try at the next retry tick finds it. Ticks count from the timer's start, between the
  // process start and the window showing.
  const qint64 deadlineMs = windowMs + retryTickAtOrAfter(answeredMs) * kTickMs + kPrintMarginMs;
  const Arrival arrival = printedAndMarked(id, 1, deadlineMs);
  ASSERT_TRUE(arrival.ok);
  std::cout << "[ measured ] database answered at " << answeredMs << " ms; receipt "
            << arrival.printedMs - answeredMs << " ms and marked " << arrival.markedMs - answeredMs
            << " ms later (deadline " << deadlineMs - answeredMs << " ms)\n";

  printtest::waitForPdfs(queue, 1);
  EXPECT_EQ(printtest::queuePdfs(queue).size(), 1);
  EXPECT_EQ(receiptsOf(QStringLiteral("UN-101")), 1);
  settledLogHeight();
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_connection_restored"));
}

TEST_F(Unattended, StalledLinkNeverBlocksTheWindowAndPrintsOnceTheLinkIsBack) {
  // The program reads the stored connection once per run (LocalSettings keeps it in memory until
  // the program itself saves it), so changing settings.sdb from here would go unseen: the link
  // itself comes back instead, on the same address.
  Link link;
  ConnectionSettings connection = db.connectionSettings();
  connection.server = QStringLiteral("127.0.0.1");
  connection.port = QString::number(link.port());
  storeConnection(connection);
  const int id = order(QStringLiteral("UN-201"));
  const auto givenUp = [&] {
    const std::vector<Link::Stall> stalls = link.stalls();
    return std::count_if(stalls.begin(), stalls.end(), [](const Link::Stall& s) { return s.closedMs >= 0; });
  };

  startProgram();
  const qint64 linkOffsetMs = link.now() - program->elapsedMs();
  ASSERT_TRUE(watch([&] { return link.connections() > 0; }, 30000, "a connect through the link"));
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_stalled_link"));
  // Past the client's own timeouts: at least 40 s, and until it has given up on a try.
  ASSERT_TRUE(watch([&] { return program->elapsedMs() >= 40000 && givenUp() > 0; }, 150000,
                    "the client giving up on the stalled link"));
  EXPECT_TRUE(printtest::queuePdfs(queue).isEmpty());
  EXPECT_FALSE(isPrinted(id));

  const testsupport::MariaDbParams real = testsupport::mariaDbParams();
  link.forwardTo(real.host, quint16(real.port));
  const qint64 backMs = program->elapsedMs();
  // A try still waiting on the stalled link ends by its own timeout; from then the next try comes
  // within a minute (the schedule's longest wait).
  ASSERT_TRUE(watch([&] { return link.stalledOpen() == 0; }, 90000, "the pending try's timeout"));
  const qint64 freeMs = program->elapsedMs();
  const qint64 deadlineMs = freeMs + 6 * kTickMs + kPrintMarginMs;
  const Arrival arrival = printedAndMarked(id, 1, deadlineMs);
  ASSERT_TRUE(arrival.ok);
  std::cout << "[ measured ] stalled tries (ms after the start, accepted-closed):";
  for (const Link::Stall& s : link.stalls())
    std::cout << ' ' << s.acceptedMs - linkOffsetMs << '-'
              << (s.closedMs < 0 ? -1 : s.closedMs - linkOffsetMs);
  std::cout << "; link back at " << backMs << " ms, no stalled try left at " << freeMs << " ms; receipt at "
            << arrival.printedMs << " ms, marked at " << arrival.markedMs << " ms\n";

  printtest::waitForPdfs(queue, 1);
  EXPECT_EQ(printtest::queuePdfs(queue).size(), 1);
  EXPECT_EQ(receiptsOf(QStringLiteral("UN-201")), 1);
  settledLogHeight();
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_link_back"));
}

TEST_F(Unattended, DatabaseRestartedMidRunResumesPrintingByItself) {
  const int first = order(QStringLiteral("UN-301"));
  startProgram();
  ASSERT_TRUE(watch([&] { return isPrinted(first); }, 30000, "the first order marked"));
  const int before = settledLogHeight();

  stopDatabase();
  // The next cycle meets the dead server and says so in the log.
  ASSERT_TRUE(watch([&] { return logTextHeight() > before; }, 3 * kTickMs, "the outage in the log"));
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_database_lost"));
  startDatabase();
  const qint64 answeredMs = program->elapsedMs();
  const int second = order(QStringLiteral("UN-302"));
  // The next try comes within a minute, whatever the schedule had reached during the outage.
  const qint64 deadlineMs = answeredMs + 6 * kTickMs + kPrintMarginMs;
  const Arrival arrival = printedAndMarked(second, 2, deadlineMs);
  ASSERT_TRUE(arrival.ok);
  std::cout << "[ measured ] database back; the new order's receipt " << arrival.printedMs - answeredMs
            << " ms and marked " << arrival.markedMs - answeredMs << " ms later\n";

  printtest::waitForPdfs(queue, 2);
  EXPECT_EQ(printtest::queuePdfs(queue).size(), 2);
  EXPECT_EQ(receiptsOf(QStringLiteral("UN-301")), 1);
  EXPECT_EQ(receiptsOf(QStringLiteral("UN-302")), 1);
  settledLogHeight();
  saveScreenshot(mainWindow, QStringLiteral("unattended_e2e_database_back"));
}

}  // namespace
