// The main window against the real settings database, registry and, where a connection is stored,
// the private MariaDB server (needs IMPRESSO_TEST_MYSQL_*, which scripts/test provides; without
// it those cases fail). Modal windows opened by the menu are answered by a watcher that records
// them, so a window that should not open shows up as a failure instead of blocking.
#include <build_config.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QToolButton>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "db/mysql_connection.h"
#include "orders/order_database.h"
#include "platform/autostart.h"
#include "platform/regional_settings.h"
#include "platform/single_instance.h"
#include "service/service_runner.h"
#include "service/service_status.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/recording_printer.h"
#include "support/silent_server.h"
#include "support/test_mariadb.h"
#include "ui/clickable_picture.h"
#include "ui/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"
#include "ui/technician_code_dialog.h"
#include "ui/window_colors.h"
#include "ui/window_test_support.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace impresso;

namespace {

const QString kStarted = QStringLiteral("01-06-25 14:30:05 Serviço iniciado");
// The store served, named by the first cycle of each start.
const QString kStore = QStringLiteral("01-06-25 14:30:05 - Loja 7: Pizzaria");
// The private MariaDB offers no TLS: said once per start, before the store.
const QString kNoTls = QStringLiteral("01-06-25 14:30:05 - ") + serverWithoutTlsNotice();
const QString kStopped = QStringLiteral("01-06-25 14:30:05 Serviço Parado");
const QString kRefusal = QStringLiteral("Pare o serviço antes de prosseguir");
const QString kCodeDialog = QStringLiteral("impresso::TechnicianCodeDialog");
const QDateTime kCodeTime(QDate(2024, 3, 5), QTime(10, 59, 30));
constexpr int kStoreId = 7;

// Processes events until the condition holds (or the time runs out).
template <class P>
bool eventually(P condition, int timeoutMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

void click(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

using CodeKind = TechnicianCodeDialog::CodeKind;

QString accessCode(CodeKind kind, const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return QString::number(kind == CodeKind::Connection
                             ? d.year() - d.month() - d.day() - t.hour() - t.minute() - build::kCodeOffset0
                             : t.hour() + t.minute() - build::kCodeOffset1);
}

// Answers every modal window that opens: records its class and runs the next queued answer on
// it (none left: closes it, as the close box does).
class ModalWatcher {
 public:
  using Answer = std::function<void(QWidget*)>;
  ModalWatcher() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
  }
  void answer(Answer a) { m_answers.push_back(std::move(a)); }
  std::vector<QString> opened;

 private:
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == m_last.data() || !w->isVisible()) return;
    m_last = w;
    opened.push_back(QString::fromLatin1(w->metaObject()->className()));
    Answer a;
    if (!m_answers.empty()) {
      a = std::move(m_answers.front());
      m_answers.pop_front();
    }
    if (a) a(w);
    if (w->isVisible()) w->close();
  }
  QTimer m_timer;
  QPointer<QWidget> m_last;
  std::deque<Answer> m_answers;
};

// Types a code into the technician code prompt and presses "entrar".
ModalWatcher::Answer typeCode(const QString& code) {
  return [code](QWidget* w) {
    w->findChild<QLineEdit*>(QStringLiteral("codeEdit"))->setText(code);
    w->findChild<QToolButton*>(QStringLiteral("enterButton"))->click();
  };
}

// Fills the connection window's boxes by their names.
void fillConnection(QWidget* dialog, std::initializer_list<std::pair<const char*, QString>> values) {
  for (const auto& [name, text] : values) dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
}

// Holds the cycle's print jobs until the test lets each one go.
struct PrintGate {
  std::mutex mutex;
  std::condition_variable cv;
  int entered = 0;
  int permits = 0;

  void pass() {
    std::unique_lock lock(mutex);
    ++entered;
    cv.wait_for(lock, std::chrono::seconds(120), [this] { return permits > 0; });
    if (permits > 0) --permits;
  }
  void release(int n = 1) {
    {
      std::lock_guard lock(mutex);
      permits += n;
    }
    cv.notify_all();
  }
  int enteredCount() {
    std::lock_guard lock(mutex);
    return entered;
  }
};

class MainWindowTest : public testsupport::WindowTest {
 protected:
  static void SetUpTestSuite() {
    // A lock directory of this program's own: other programs running the service at the same time
    // (the end-to-end test) must not count as a first instance.
    m_runtimeDir = new QTemporaryDir();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir->path()));
  }
  static void TearDownTestSuite() {
    delete m_runtimeDir;
    m_runtimeDir = nullptr;
  }

  void SetUp() override {
    testsupport::WindowTest::SetUp();
    setUpRunner();
    TechnicianCodeDialog::setClock([] { return kCodeTime; });
  }
  void TearDown() override {
    gate.release(1000);
    window.reset();
    TechnicianCodeDialog::setClock({});
    testsupport::WindowTest::TearDown();
  }

  // The spooler of these tests (printers are ready, jobs complete at once), a short interval and a
  // fixed clock.
  void setUpRunner() {
    runner->setReceiptPrinter(&gatePrinter);
    runner->setInterval(50);
    runner->setClock([] { return QDateTime(QDate(2025, 6, 1), QTime(14, 30, 5)); });
    runner->setStatusFiles(QDir::current().filePath(QString::fromLatin1(kStatusFileName)), {});
  }
  MainWindow& open() {
    window = std::make_unique<MainWindow>(*localSettings, *runner);
    EXPECT_FALSE(window->terminateRequested());
    window->show();
    return *window;
  }

  // The connection to a database that holds the store of storePrintSettings().
  void storeConnection(const testsupport::TestDatabase& db, const QString& password) {
    addStore(db);
    const auto& p = db.params();
    localSettings->saveConnection([&](ConnectionSettings& c) {
      c.server = p.host;
      c.port = QString::number(p.port);
      c.database = db.name();
      c.username = p.user;
      c.password = password;
      c.domain = QStringLiteral("minhaloja.com.br");
      return true;
    });
  }
  void storeConnection(const testsupport::TestDatabase& db) { storeConnection(db, db.params().password); }

  // Print settings with one printer slot, so that every order of the store reaches the print job.
  static void storePrintSettings() {
    PrintSettings r;
    r.storeId = kStoreId;
    r.printer(PrinterSlot::First).printer = QStringLiteral("Balcao");
    r.printer(PrinterSlot::First).copies = 1;
    r.printDirectly = true;
    r.paperWidth = 80;
    ASSERT_TRUE(r.save());
  }
  static int insertOrder(const testsupport::TestDatabase& db, const QString& code) {
    return db.insertOrder(
        {QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=%1").arg(kStoreId),
         QStringLiteral("user_company_id=1"), QStringLiteral("status=1"), QStringLiteral("printed=0"),
         QStringLiteral("date_created='2025-06-01 12:00:00'"), QStringLiteral("delivery_type=1"),
         QStringLiteral("payment_method=1"), QStringLiteral("price_order=30"),
         QStringLiteral("price_delivery=0"), QStringLiteral("price_total=30"),
         QStringLiteral("order_data='{\"customer_name\":\"Maria Souza\",\"cart\":[{\"amount\":1,"
                        "\"price\":30,\"item\":[{\"id\":1,\"name\":\"Pizza\",\"amount\":1,"
                        "\"price\":\"30\"}]}]}'")});
  }
  // With the platform's index on the waiting orders, so that a start logs only its own lines.
  static void addStore(const testsupport::TestDatabase& db) {
    db.exec(QStringLiteral("INSERT IGNORE INTO company (id, name) VALUES (%1, 'Pizzaria'); "
                           "INSERT IGNORE INTO users_company (id, name) VALUES (1, 'Pizzaria'); "
                           "CREATE INDEX IF NOT EXISTS waiting ON orders (company_id, status, printed)")
                .arg(kStoreId));
  }

  // The window's widgets and actions, found by their object names.
  template <class T>
  T* child(const char* name) const {
    T* found = window->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QAction* startAction() const { return child<QAction>("startAction"); }
  QAction* stopAction() const { return child<QAction>("stopAction"); }
  QAction* appearanceAction() const { return child<QAction>("appearanceAction"); }
  QAction* printSettingsAction() const { return child<QAction>("printSettingsAction"); }
  QAction* connectionAction() const { return child<QAction>("connectionAction"); }
  QAction* autostartAction() const { return child<QAction>("autostartAction"); }
  ClickablePicture* onSwitch() const { return child<ClickablePicture>("onSwitch"); }
  ClickablePicture* offSwitch() const { return child<ClickablePicture>("offSwitch"); }
  PictureBox* logo() const { return child<PictureBox>("logo"); }
  QString licenseText() const { return child<QLabel>("licenseBar")->text(); }

  QStringList log() const {
    const QString text = child<QPlainTextEdit>("log")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
  }
  QString status() const { return child<QLabel>("status")->text(); }
  // Waits for the status the service settles in (starts connect on a worker).
  bool settlesOn(const char* expected) const {
    return eventually([&] { return status() == QString::fromUtf8(expected) && !runner->isCycleRunning(); });
  }
  QColor windowColor() const { return window->palette().color(QPalette::Window); }
  bool showsOn() const {
    return onSwitch()->isVisible() && onSwitch()->isEnabled() && offSwitch()->isHidden();
  }
  bool showsOff() const {
    return offSwitch()->isVisible() && offSwitch()->isEnabled() && onSwitch()->isHidden();
  }
  void expectMenu(bool startEnabled, bool stopEnabled) const {
    EXPECT_EQ(startAction()->isEnabled(), startEnabled);
    EXPECT_EQ(stopAction()->isEnabled(), stopEnabled);
  }
  // A logo of its own in the settings, different from the built-in one.
  void storeLogo() {
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("source.png"))));
    localSettings->setLogo(fileToBase64(dir.filePath(QStringLiteral("source.png"))));
  }

  static QTemporaryDir* m_runtimeDir;
  ScopedRegionalSettings regional{RegionalSettings::brazilian()};
  PrintGate gate;
  testsupport::RecordingPrinter gatePrinter;  // stops each cycle at the gate
  std::unique_ptr<MainWindow> window;
};

QTemporaryDir* MainWindowTest::m_runtimeDir = nullptr;

TEST_F(MainWindowTest, FirstStartWithoutConnectionWaitsOffAndConnectsNothing) {
  MainWindow& w = open();
  EXPECT_EQ(w.windowTitle(), "Serviço de impressão");
  EXPECT_EQ(w.centralWidget()->size(), QSize(631, 427));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(logo()->geometry(), QRect(56, 83, 210, 209));
  EXPECT_FALSE(logo()->image().isNull()) << "the default logo";
  EXPECT_TRUE(child<QPlainTextEdit>("log")->isReadOnly());
  EXPECT_EQ(licenseText(), " Licenciado para: ");
  EXPECT_EQ(windowColor(), QColor(139, 82, 255));

  // The first run says what is missing, in the log and in the status, and where to set it.
  const QString kNoConnection = QStringLiteral("Nenhuma conexão configurada: Configurações > Domínio");
  EXPECT_TRUE(showsOff());
  EXPECT_EQ(status(), "SEM CONFIGURAÇÃO");
  const QLabel* statusLabel = child<QLabel>("status");
  EXPECT_LE(statusLabel->fontMetrics().horizontalAdvance(status()), statusLabel->contentsRect().width())
      << "the whole status shows";
  expectMenu(true, false);
  EXPECT_TRUE(runner->isOff());
  ASSERT_EQ(log().size(), 1);
  EXPECT_TRUE(log()[0].endsWith(kNoConnection)) << log()[0].toStdString();
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_first_start")));

  // "Parar" with nothing started does nothing; the switch and "Iniciar" say the same again
  // rather than trying a local socket.
  stopAction()->trigger();
  expectMenu(true, false);
  click(offSwitch());
  startAction()->trigger();
  EXPECT_EQ(log().filter(kNoConnection).size(), 3) << log().join(u'\n').toStdString();
  EXPECT_EQ(log().size(), 3);
  EXPECT_TRUE(runner->isOff());
  expectMenu(true, false);
  EXPECT_EQ(status(), "SEM CONFIGURAÇÃO");
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_no_configuration")));
}

TEST_F(MainWindowTest, StoredConnectionStartsByItselfWithLookFromTheSettings) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  localSettings->setColor(0x00008000);  // clGreen
  storeLogo();
  localSettings->saveAppearance();

  MainWindow& w = open();
  // On at once; the database is connected on the worker.
  EXPECT_EQ(log(), QStringList{kStarted});
  EXPECT_TRUE(!runner->isOff());
  ASSERT_TRUE(settlesOn("ONLINE"));
  EXPECT_TRUE(showsOn());
  expectMenu(false, true);  // the automatic start leaves the menu as it is
  EXPECT_EQ(licenseText(), " Licenciado para: minhaloja.com.br");
  EXPECT_EQ(windowColor(), QColor(0, 128, 0));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("applogo.png"))));
  EXPECT_EQ(logo()->image().size(), QSize(30, 20));
  EXPECT_EQ(child<QLabel>("printerStates")->text(), QStringLiteral("Impressão 1 (Balcao): pronta"));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_online")));
  EXPECT_EQ(log(), (QStringList{kStarted, kNoTls, kStore}));
}

TEST_F(MainWindowTest, ClosingWhileTheServiceIsOnAsksFirstAndStops) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  MainWindow& w = open();
  ASSERT_TRUE(settlesOn("ONLINE"));

  // No (the default answer): nothing changes.
  EXPECT_FALSE(w.close());
  EXPECT_EQ(ui.questions,
            std::vector<QString>{QStringLiteral("O serviço de impressão está ligado. Parar e fechar?")});
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(!runner->isOff());

  ui.answers.push_back(true);
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(!runner->isOff());
  EXPECT_EQ(log(), (QStringList{kStarted, kNoTls, kStore, kStopped}));
}

TEST_F(MainWindowTest, FailedAutomaticStartIsLoggedAndRetriedWithoutABox) {
  testsupport::TestDatabase db;
  // A user the server does not know yet.
  const QString user = QStringLiteral("tardio_") + db.name().right(20);
  storeConnection(db, QStringLiteral("senha"));
  localSettings->saveConnection([&](ConnectionSettings& c) {
    c.username = user;
    return true;
  });
  storePrintSettings();
  localSettings->setColor(0x00008000);
  storeLogo();
  localSettings->saveAppearance();

  MainWindow& w = open();
  ASSERT_TRUE(settlesOn("SEM CONEXÃO")) << status().toStdString() << "\n" << log().join(u'\n').toStdString();
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(!runner->isOff());
  EXPECT_TRUE(showsOn());
  expectMenu(false, true);
  const QStringList failures = log().filter(QStringLiteral("Sem conexão com o banco de dados: "));
  ASSERT_EQ(failures.size(), 1) << log().join(u'\n').toStdString();
  EXPECT_TRUE(failures[0].contains(QStringLiteral("Access denied"))) << failures[0].toStdString();
  // The look does not wait for the database.
  EXPECT_EQ(licenseText(), " Licenciado para: minhaloja.com.br");
  EXPECT_EQ(windowColor(), QColor(0, 128, 0));
  EXPECT_EQ(logo()->image().size(), QSize(30, 20));
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_no_connection")));

  // Several more failed tries are not logged again; once the server knows the user it connects by
  // itself.
  QThread::msleep(200);
  QCoreApplication::processEvents();
  // User and rights in one statement each: a retry in between would fail for another reason.
  for (const char* host : {"127.0.0.1", "localhost"})
    db.exec(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'%3' IDENTIFIED BY 'senha'")
                .arg(db.name(), user, QLatin1String(host)));
  ASSERT_TRUE(eventually([&] { return status() == "ONLINE"; }, 60000)) << log().join(u'\n').toStdString();
  EXPECT_EQ(log().filter(QStringLiteral("Sem conexão com o banco de dados: ")).size(), 1)
      << log().join(u'\n').toStdString();
  EXPECT_EQ(log().filter(QStringLiteral("Conexão com o banco de dados restabelecida")).size(), 1);
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(MainWindowTest, FailedStartsByMenuAndPictureAreShownAndLeaveEveryStartOpen) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  MainWindow& w = open();
  ASSERT_TRUE(settlesOn("ONLINE"));
  stopAction()->trigger();
  ASSERT_FALSE(!runner->isOff());
  storeConnection(db, QStringLiteral("senha errada"));

  startAction()->trigger();
  ASSERT_TRUE(eventually([&] { return ui.errors.size() == 1; }));
  EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("Access denied"))) << ui.errors[0].toStdString();
  EXPECT_FALSE(!runner->isOff());
  EXPECT_FALSE(!runner->isOff());
  expectMenu(true, false);
  EXPECT_EQ(status(), "OFFLINE");
  EXPECT_TRUE(showsOff());

  click(offSwitch());
  ASSERT_TRUE(eventually([&] { return ui.errors.size() == 2; }));
  EXPECT_FALSE(!runner->isOff());
  EXPECT_TRUE(showsOff());
  // No start line for a start that did not happen, and no log line beside the box.
  EXPECT_EQ(log(), (QStringList{kStarted, kNoTls, kStore, kStopped}));

  // Both still start the service once the database answers.
  storeConnection(db);
  click(offSwitch());
  ASSERT_TRUE(settlesOn("ONLINE"));
  EXPECT_EQ(log(), (QStringList{kStarted, kNoTls, kStore, kStopped, kStarted, kNoTls, kStore}));
}

// However the service is started or stopped, the menu says what can be done: "Iniciar" only when
// it is off, "Parar" whenever it is on.
TEST_F(MainWindowTest, StopAndStartByMenuAndPictures) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  MainWindow& w = open();
  ASSERT_TRUE(settlesOn("ONLINE"));
  expectMenu(false, true);  // started automatically
  // The status file in the working directory follows the service: online after a cycle, off once
  // stopped.
  const auto written = [] {
    QFile file(QString::fromLatin1(kStatusFileName));
    return file.open(QIODevice::ReadOnly) ? std::optional(statusFromJson(file.readAll()).state)
                                          : std::nullopt;
  };
  EXPECT_TRUE(eventually([&] { return written() == ServiceState::Online; }, 30000));

  const struct {
    const char* name;
    std::function<void()> command;
    bool on;
  } steps[] = {
      {"Parar", [&] { stopAction()->trigger(); }, false},
      {"the off switch", [&] { click(offSwitch()); }, true},
      {"the on switch", [&] { click(onSwitch()); }, false},
      {"Iniciar", [&] { startAction()->trigger(); }, true},
      {"the on switch after Iniciar", [&] { click(onSwitch()); }, false},
      {"the off switch again", [&] { click(offSwitch()); }, true},
      {"Parar after the switch", [&] { stopAction()->trigger(); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.command();
    if (step.on) {
      ASSERT_TRUE(settlesOn("ONLINE"));
      EXPECT_TRUE(showsOn());
      expectMenu(false, true);
    } else {
      ASSERT_TRUE(eventually([&] { return runner->isOff(); }));
      EXPECT_EQ(status(), "OFFLINE");
      EXPECT_TRUE(showsOff());
      expectMenu(true, false);
      EXPECT_EQ(written(), ServiceState::Off);
    }
  }
  EXPECT_EQ(log().filter(kStopped).size(), 4);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(w.close());
}

// A stop asked during a cycle is never refused: PARANDO… at once, the order in hand is finished,
// the next ones wait for the next start. A close asked then closes once the service is off.
TEST_F(MainWindowTest, StopDuringACycleSaysParandoAndFinishesTheOrderInHand) {
  testsupport::TestDatabase db;
  addStore(db);
  storeConnection(db);
  storePrintSettings();
  gatePrinter.onRender = [this](const QString&) { gate.pass(); };
  const auto isPrinted = [&](int id) {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(id)) == "1";
  };

  MainWindow& w = open();
  ASSERT_EQ(log(), QStringList{kStarted});
  const int first = insertOrder(db, QStringLiteral("A100"));
  const int next = insertOrder(db, QStringLiteral("A101"));
  const struct {
    const char* name;
    std::function<void()> stop;
  } stops[] = {
      {"the switch", [&] { click(onSwitch()); }},
      {"Parar", [&] { stopAction()->trigger(); }},
  };
  int entered = 0;
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    if (runner->isOff()) click(offSwitch());
    ASSERT_TRUE(eventually([&] { return gate.enteredCount() == entered + 1; })) << log().join(u'\n').toStdString();
    ++entered;
    ASSERT_TRUE(eventually([&] { return status() == "BUSCANDO PEDIDO"; }));
    expectMenu(false, true);
    stop.stop();
    EXPECT_EQ(status(), "PARANDO…");
    expectMenu(false, false);
    gate.release();
    ASSERT_TRUE(eventually([&] { return runner->isOff(); }));
    EXPECT_EQ(status(), "OFFLINE");
    expectMenu(true, false);
    EXPECT_EQ(log().last(), kStopped);
  }
  EXPECT_TRUE(isPrinted(first));
  EXPECT_TRUE(isPrinted(next)) << log().join(u'\n').toStdString();
  EXPECT_EQ(log().filter(QStringLiteral(" - Maria Souza")).size(), 2) << log().join(u'\n').toStdString();

  // Closing during a cycle asks, says PARANDO… and closes once the order in hand is done.
  const int last = insertOrder(db, QStringLiteral("A102"));
  click(offSwitch());
  ASSERT_TRUE(eventually([&] { return gate.enteredCount() == entered + 1; }));
  ui.answers.push_back(true);
  EXPECT_FALSE(w.close());
  EXPECT_EQ(status(), "PARANDO…");
  gate.release();
  ASSERT_TRUE(eventually([&] { return !w.isVisible(); }));
  EXPECT_TRUE(runner->isOff());
  EXPECT_TRUE(isPrinted(last));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(MainWindowTest, SecondInstanceIsRefusedAndTheFirstKeepsItsLock) {
  SingleInstanceLock first(QStringLiteral("Impresso"));
  ASSERT_TRUE(first.tryLock());
  {
    MainWindow second(*localSettings, *runner);
    EXPECT_TRUE(second.terminateRequested());
    EXPECT_EQ(ui.texts(), std::vector<QString>{QStringLiteral("O sistema de impressão já está aberto.")});
  }
  EXPECT_TRUE(first.isLocked());

  // Once the first instance has gone, the next one runs.
  first.unlock();
  ui.messages.clear();
  MainWindow next(*localSettings, *runner);
  EXPECT_FALSE(next.terminateRequested());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, SettingsCommandsAreRefusedWhileTheServiceIsOn) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  MainWindow& w = open();
  ASSERT_TRUE(!runner->isOff());
  ModalWatcher watcher;

  // "Personalizar" applies colour and logo again even when it refuses.
  localSettings->setColor(0x00C0C0C0);
  storeLogo();
  for (QAction* command : {appearanceAction(), printSettingsAction(), connectionAction()}) {
    ui.messages.clear();
    command->trigger();
    EXPECT_EQ(ui.texts(), std::vector<QString>{kRefusal}) << command->text().toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(watcher.opened.empty());
  EXPECT_EQ(windowColor(), QColor(192, 192, 192));
  EXPECT_EQ(logo()->image().size(), QSize(30, 20));
  EXPECT_TRUE(!runner->isOff());
  // The first cycle (which names the store) may or may not have run yet.
  const QStringList lines = log();
  EXPECT_EQ(lines.value(0), kStarted);
  EXPECT_EQ(lines.mid(1), (QStringList{kNoTls, kStore}).mid(0, lines.size() - 1));
}

// A start asked for while the server takes the connection and never answers: connecting counts as
// on, so no settings window opens beside the worker's connect; once it fails they open again.
TEST_F(MainWindowTest, SettingsCommandsAreRefusedWhileConnecting) {
  auto server = std::make_unique<testsupport::SilentServer>();
  MainWindow& w = open();
  localSettings->saveConnection([&](ConnectionSettings& c) {
    c.server = QStringLiteral("127.0.0.1");
    c.port = QString::number(server->port());
    c.database = QStringLiteral("loja");
    c.username = QStringLiteral("usuario");
    c.password = QStringLiteral("senha");
    return true;
  });
  click(offSwitch());
  ASSERT_EQ(status(), "CONECTANDO…");
  ASSERT_EQ(runner->state(), ServiceRunner::State::Connecting);
  ModalWatcher watcher;
  for (QAction* command : {appearanceAction(), printSettingsAction(), connectionAction()}) {
    ui.messages.clear();
    command->trigger();
    EXPECT_EQ(ui.texts(), std::vector<QString>{kRefusal}) << command->text().toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(watcher.opened.empty());
  EXPECT_EQ(status(), "CONECTANDO…");

  server.reset();  // the connect fails now
  ASSERT_TRUE(eventually([&] { return ui.errors.size() == 1; }));
  EXPECT_TRUE(runner->isOff());
  EXPECT_EQ(status(), "OFFLINE");
  printSettingsAction()->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{QStringLiteral("impresso::PrintSettingsDialog")});
  EXPECT_TRUE(showsOff());
  ASSERT_EQ(log().size(), 1) << "no start line for a start that did not happen";
  EXPECT_TRUE(log()[0].endsWith(QStringLiteral("Nenhuma conexão configurada: Configurações > Domínio")));
}

TEST_F(MainWindowTest, PrintSettingsCommandOpensTheWindowWithoutACode) {
  open();
  ModalWatcher watcher;
  printSettingsAction()->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{QStringLiteral("impresso::PrintSettingsDialog")});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainWindowTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry) {
  open();
  ASSERT_FALSE(autostartAction()->isChecked());
  autostartAction()->trigger();
  EXPECT_TRUE(autostartAction()->isChecked());
  ASSERT_TRUE(autostart::isEnabled());
  QFile entry(autostart::entryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  entry.close();
  // Started again in the folder it works in now.
  EXPECT_TRUE(text.contains(QStringLiteral("\nPath=") + QDir::currentPath() + u'\n')) << text.toStdString();

  autostartAction()->trigger();
  EXPECT_FALSE(autostartAction()->isChecked());
  EXPECT_FALSE(QFileInfo::exists(autostart::entryPath()));

  // A folder where the entry cannot be written: the box says why and the mark stays off.
  QFile blocker(QFileInfo(autostart::entryPath()).path());
  QDir(blocker.fileName()).removeRecursively();
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  autostartAction()->trigger();
  EXPECT_FALSE(autostartAction()->isChecked());
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.errors[0].contains(autostart::entryPath())) << ui.errors[0].toStdString();
}

TEST_F(MainWindowTest, AppearanceCommandAsksTheTimeCodeAndReappliesTheLook) {
  open();
  ModalWatcher watcher;

  // A wrong code opens nothing, but colour and logo are applied again.
  localSettings->setColor(0x00C0C0C0);
  storeLogo();
  watcher.answer(typeCode(QStringLiteral("0")));
  appearanceAction()->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{kCodeDialog});
  EXPECT_EQ(ui.texts(), std::vector<QString>{QStringLiteral("Erro de senha")});
  EXPECT_EQ(windowColor(), QColor(192, 192, 192));
  EXPECT_EQ(logo()->image().size(), QSize(30, 20));

  // The appearance (time) code opens the appearance window; the connection code would not.
  watcher.opened.clear();
  watcher.answer(typeCode(accessCode(CodeKind::Appearance, kCodeTime)));
  appearanceAction()->trigger();
  EXPECT_EQ(watcher.opened,
            (std::vector<QString>{kCodeDialog, QStringLiteral("impresso::AppearanceDialog")}));
}

TEST_F(MainWindowTest, ConnectionCommandWithTheRightCodeStartsTheServiceOnceTheWindowCloses) {
  testsupport::TestDatabase db;
  addStore(db);
  PrintSettings store;  // the store only: no printer yet
  store.storeId = kStoreId;
  ASSERT_TRUE(store.save());
  const auto& p = db.params();
  MainWindow& w = open();
  ASSERT_FALSE(!runner->isOff());
  ModalWatcher watcher;

  // The appearance (time) code is not the connection code: nothing opens.
  watcher.answer(typeCode(accessCode(CodeKind::Appearance, kCodeTime)));
  connectionAction()->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{kCodeDialog});
  EXPECT_FALSE(!runner->isOff());

  watcher.opened.clear();
  ui.messages.clear();
  watcher.answer(typeCode(accessCode(CodeKind::Connection, kCodeTime)));
  watcher.answer([&](QWidget* dialog) {
    fillConnection(dialog, {{"serverEdit", p.host},
                            {"portEdit", QString::number(p.port)},
                            {"databaseEdit", db.name()},
                            {"domainEdit", QStringLiteral("pizzaria.com.br")},
                            {"usernameEdit", p.user},
                            {"passwordEdit", p.password}});
    // The service does not start while the window is open.
    EXPECT_FALSE(!runner->isOff());
    dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();  // "Gravar"
  });
  connectionAction()->trigger();
  EXPECT_EQ(watcher.opened,
            (std::vector<QString>{kCodeDialog, QStringLiteral("impresso::ConnectionDialog")}));
  // No printer is set up yet: nothing could print, so no order is marked and the status and the
  // log say where to set one, once.
  ASSERT_TRUE(settlesOn("COM FALHA"));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(!runner->isOff());
  const QStringList lines = log();
  ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines.indexOf(kStarted), log().filter(QStringLiteral("Nenhuma conexão configurada")).size());
  EXPECT_EQ(lines
                .filter(QStringLiteral("Os pedidos não estão sendo impressos: Nenhuma impressora configurada: "
                                       "Configurações > Impressão"))
                .size(),
            1)
      << lines.join(u'\n').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral("Modo de visualização: ")).size(), 0);
  EXPECT_EQ(licenseText(), " Licenciado para: pizzaria.com.br");
}

TEST_F(MainWindowTest, ConnectionCommandWithAFailingConnectionReportsAfterTheWindowCloses) {
  testsupport::TestDatabase db;
  const auto& p = db.params();
  MainWindow& w = open();
  ModalWatcher watcher;
  watcher.answer(typeCode(accessCode(CodeKind::Connection, kCodeTime)));
  watcher.answer([&](QWidget* dialog) {
    fillConnection(dialog, {{"serverEdit", p.host},
                            {"portEdit", QString::number(p.port)},
                            {"databaseEdit", db.name()},
                            {"usernameEdit", p.user},
                            {"passwordEdit", QStringLiteral("senha errada")}});
    dialog->findChild<QPushButton*>(QStringLiteral("testButton"))->click();  // "Testar": fails, stays
    auto* connection = qobject_cast<ConnectionDialog*>(dialog);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(eventually([&] { return !connection->isTesting(); }));
    EXPECT_TRUE(ui.errors.empty()) << "nothing is reported by the main window yet";
  });  // then closed with the close box
  connectionAction()->trigger();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("Acesso negado: usuário ou senha recusados")))
      << ui.messages[0].text.toStdString();
  // "Testar" stored nothing: the window still has no connection to start with.
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(runner->isOff());
  EXPECT_EQ(status(), "SEM CONFIGURAÇÃO");
  EXPECT_EQ(log().filter(QStringLiteral("Nenhuma conexão configurada: Configurações > Domínio")).size(), 2);
}

TEST_F(MainWindowTest, PrintedOrderIsReprintedFromTheLogsMenu) {
  testsupport::TestDatabase db;
  addStore(db);
  storeConnection(db);
  storePrintSettings();
  open();
  insertOrder(db, QStringLiteral("A100"));
  ASSERT_TRUE(eventually([&] { return log().filter(QStringLiteral("A100 - Maria Souza")).size() == 1; }));
  ASSERT_EQ(gatePrinter.jobsNow().size(), 1u);

  auto* logView = child<QPlainTextEdit>("log");
  auto menuAt = [&](int line) -> QMenu* {
    const QTextBlock block = logView->document()->findBlockByNumber(line);
    const QPoint at = logView->cursorRect(QTextCursor(block)).center();
    QMetaObject::invokeMethod(logView, "customContextMenuRequested", Q_ARG(QPoint, at));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_NE(menu, nullptr);
    return menu;
  };
  const int orderLine = int(log().indexOf(log().filter(QStringLiteral("A100 - Maria Souza")).first()));
  // The start line is no order: no reprint there.
  QMenu* startMenu = menuAt(0);
  ASSERT_NE(startMenu, nullptr);
  EXPECT_EQ(startMenu->findChild<QAction*>(QStringLiteral("reprintAction")), nullptr);
  startMenu->close();

  QMenu* menu = menuAt(orderLine);
  ASSERT_NE(menu, nullptr);
  auto* reprint = menu->findChild<QAction*>(QStringLiteral("reprintAction"));
  ASSERT_NE(reprint, nullptr);
  EXPECT_EQ(reprint->text(), QStringLiteral("Reimprimir pedido A100"));
  reprint->trigger();
  menu->close();

  ASSERT_TRUE(eventually([&] { return gatePrinter.jobsNow().size() == 2; }))
      << log().join(u'\n').toStdString();
  const auto jobs = gatePrinter.jobsNow();
  EXPECT_EQ(jobs[1].receipt, jobs[0].receipt);
  EXPECT_EQ(jobs[1].printer, QStringLiteral("Balcao"));
  EXPECT_TRUE(jobs[1].title.startsWith(QStringLiteral("Impresso reimpressão pedido ")))
      << jobs[1].title.toStdString();
  ASSERT_TRUE(eventually([&] {
    return log().filter(QStringLiteral("Pedido A100 reimpresso na impressora Balcao")).size() == 1;
  }));
  // The order is printed once by the service; the reprint is the operator's own.
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(gatePrinter.jobsNow().size(), 2u);
  EXPECT_TRUE(ui.errors.empty());

  // With the service off, nothing is asked that some later start would carry out.
  runner->stop();
  ASSERT_TRUE(eventually([&] { return runner->isOff(); })) << status().toStdString();
  menu = menuAt(orderLine);
  ASSERT_NE(menu, nullptr);
  reprint = menu->findChild<QAction*>(QStringLiteral("reprintAction"));
  ASSERT_NE(reprint, nullptr);
  EXPECT_FALSE(reprint->isEnabled());
  menu->close();
}

// An order whose jobs abort waits for a person on a marked line; its menu prints it again or
// marks it printed without printing.
TEST_F(MainWindowTest, OrderWaitingForAPersonIsResumedOrMarkedFromTheLogsMenu) {
  testsupport::TestDatabase db;
  addStore(db);
  storeConnection(db);
  storePrintSettings();
  gatePrinter.newJobState = JobState::Aborted;
  open();
  const int first = insertOrder(db, QStringLiteral("A100"));
  const QString waits = QStringLiteral("Pedido A100 não impresso na impressora Balcao: ");
  ASSERT_TRUE(eventually([&] { return log().filter(waits).size() == 1; })) << log().join(u'\n').toStdString();
  EXPECT_EQ(gatePrinter.jobsNow().size(), 2u);

  auto* logView = child<QPlainTextEdit>("log");
  EXPECT_EQ(logView->extraSelections().size(), 1);
  auto menuAt = [&](const QString& text) -> QMenu* {
    const int line = int(log().indexOf(log().filter(text).first()));
    const QPoint at = logView->cursorRect(QTextCursor(logView->document()->findBlockByNumber(line))).center();
    QMetaObject::invokeMethod(logView, "customContextMenuRequested", Q_ARG(QPoint, at));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  QMenu* menu = menuAt(waits);
  ASSERT_NE(menu, nullptr);
  auto* resume = menu->findChild<QAction*>(QStringLiteral("resumeAction"));
  ASSERT_NE(resume, nullptr);
  EXPECT_EQ(resume->text(), QStringLiteral("Reimprimir pedido A100"));
  gatePrinter.newJobState = JobState::Completed;
  resume->trigger();
  menu->close();
  ASSERT_TRUE(eventually([&] {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(first)) == "1";
  })) << log().join(u'\n').toStdString();
  EXPECT_EQ(gatePrinter.jobsNow().size(), 3u);

  gatePrinter.newJobState = JobState::Aborted;
  const int second = insertOrder(db, QStringLiteral("A101"));
  const QString waitsToo = QStringLiteral("Pedido A101 não impresso na impressora Balcao: ");
  ASSERT_TRUE(eventually([&] { return log().filter(waitsToo).size() == 1; }));
  menu = menuAt(waitsToo);
  ASSERT_NE(menu, nullptr);
  auto* mark = menu->findChild<QAction*>(QStringLiteral("markWithoutPrintingAction"));
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->text(), QStringLiteral("Marcar pedido A101 como impresso"));
  mark->trigger();
  menu->close();
  ASSERT_TRUE(eventually([&] {
    return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(second)) == "1";
  }));
  EXPECT_EQ(gatePrinter.jobsNow().size(), 5u);
  EXPECT_TRUE(eventually([&] {
    return log().filter(QStringLiteral("Pedido A101 marcado como impresso sem imprimir")).size() == 1;
  }));
  EXPECT_TRUE(log().filter(QStringLiteral("A101 - Maria Souza")).isEmpty());
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(MainWindowTest, PrinterStatesAreShownAndEachChangeIsLoggedOnce) {
  testsupport::TestDatabase db;
  storeConnection(db);
  storePrintSettings();
  localSettings->saveConnection([](ConnectionSettings& c) {
    c.domain = QStringLiteral("pizzaria-do-bairro-com-um-nome-muito-comprido-que-nao-cabe-na-barra.com.br");
    return true;
  });
  MainWindow& w = open();
  ASSERT_TRUE(settlesOn("ONLINE"));
  auto* states = child<QLabel>("printerStates");
  EXPECT_EQ(states->text(), QStringLiteral("Impressão 1 (Balcao): pronta"));

  // The domain is elided before the status text, never painted under it.
  auto* bar = child<QLabel>("licenseBar");
  EXPECT_TRUE(bar->text().endsWith(QChar(0x2026))) << bar->text().toStdString();
  EXPECT_LT(bar->fontMetrics().horizontalAdvance(bar->text()), child<QLabel>("status")->geometry().left());

  gatePrinter.printerStateValue = PrinterState::Stopped;
  ASSERT_TRUE(eventually([&] { return states->text() == QStringLiteral("Impressão 1 (Balcao): pausada"); }));
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_printer_paused")));
  gatePrinter.printerStateValue = PrinterState::NotFound;
  ASSERT_TRUE(
      eventually([&] { return states->text() == QStringLiteral("Impressão 1 (Balcao): não encontrada"); }));
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_printer_missing")));
  // A receipt printer out of paper is said in the staff's words, on the line and once in the log.
  gatePrinter.setPrinterReasons({QStringLiteral("media-empty-error")});
  gatePrinter.printerStateValue = PrinterState::Processing;
  ASSERT_TRUE(
      eventually([&] { return states->text() == QStringLiteral("Impressão 1 (Balcao): sem papel"); }));
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("main_window_printer_out_of_paper")));
  gatePrinter.setPrinterReasons({});
  gatePrinter.printerStateValue = PrinterState::Idle;
  ASSERT_TRUE(eventually([&] { return states->text() == QStringLiteral("Impressão 1 (Balcao): pronta"); }));
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(log().filter(QStringLiteral("Impressora Balcao: pausada")).size(), 1);
  EXPECT_EQ(log().filter(QStringLiteral("Impressora Balcao: não encontrada")).size(), 1);
  EXPECT_EQ(log().filter(QStringLiteral("Impressora Balcao sem papel: pedidos aguardando")).size(), 1);
  EXPECT_EQ(log().filter(QStringLiteral("Impressora Balcao com papel de novo: pronta")).size(), 1);
  EXPECT_EQ(log().filter(QStringLiteral("Impressora Balcao: ")).size(), 2) << log().join(u'\n').toStdString();
}

}  // namespace
