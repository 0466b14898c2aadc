// The main window against the real settings database, registry and, where a connection is stored,
// the private MariaDB server (needs IMPRESSO_TEST_MYSQL_*, which scripts/test provides; without
// it those cases fail). Modal windows opened by the menu are answered by a watcher that records
// them, so a window that should not open shows up as a failure instead of blocking.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <build_config.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "settings/base64_file.h"
#include "orders/order_database.h"
#include "service/service_controller.h"
#include "settings/print_settings.h"
#include "platform/regional_settings.h"
#include "platform/single_instance.h"
#include "support/test_mariadb.h"
#include "ui/window_colors.h"
#include "ui/picture_box.h"
#include "ui/technician_code_dialog.h"
#include "ui/window_test_support.h"
#include "settings/local_settings.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace impresso;

namespace {

const QString kStarted = QStringLiteral("14-30-25 14:30:05 Serviço iniciado");
const QString kStopped = QStringLiteral("14-30-25 14:30:05 Serviço Parado");
const QString kRefusal = QStringLiteral("Pare o serviço antes de prosseguir");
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
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

QString accessCode(int kind, const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return QString::number(kind == 0 ? d.year() - d.month() - d.day() - t.hour() - t.minute() - build::kCodeOffset0
                                   : t.hour() + t.minute() - build::kCodeOffset1);
}

// Answers every modal window that opens: records its class and runs the next queued answer on
// it (none left: closes it, as the close box does).
class ModalWatcher {
 public:
  using Answer = std::function<void(QWidget*)>;
  ModalWatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  void answer(Answer a) { answers_.push_back(std::move(a)); }
  std::vector<QString> opened;

 private:
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == last_.data() || !w->isVisible()) return;
    last_ = w;
    opened.push_back(QString::fromLatin1(w->metaObject()->className()));
    Answer a;
    if (!answers_.empty()) {
      a = std::move(answers_.front());
      answers_.pop_front();
    }
    if (a) a(w);
    if (w->isVisible()) w->close();
  }
  QTimer timer_;
  QPointer<QWidget> last_;
  std::deque<Answer> answers_;
};

// Types a code into the password prompt and presses "entrar".
ModalWatcher::Answer typeCode(const QString& code) {
  return [code](QWidget* w) {
    w->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(code);
    w->findChild<QToolButton*>(QStringLiteral("SpeedButton1"))->click();
  };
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

class FormMenuTest : public testsupport::WindowTest {
 protected:
  static void SetUpTestSuite() {
    // A lock directory of this program's own: other programs running the service at the same time
    // (the end-to-end test) must not count as a first instance.
    runtime_ = new QTemporaryDir();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
  }
  static void TearDownTestSuite() {
    delete runtime_;
    runtime_ = nullptr;
  }

  void SetUp() override {
    testsupport::WindowTest::SetUp();
    MainWindow::setClock([] { return QDateTime(QDate(2025, 6, 1), QTime(14, 30, 5)); });
    TechnicianCodeDialog::setClock([] { return kCodeTime; });
  }
  void TearDown() override {
    gate.release(1000);
    window.reset();
    MainWindow::setControllerInterval(0);
    MainWindow::setClock({});
    TechnicianCodeDialog::setClock({});
    testsupport::WindowTest::TearDown();
  }

  MainWindow& open() {
    window = std::make_unique<MainWindow>();
    EXPECT_FALSE(window->terminateRequested());
    window->show();
    return *window;
  }

  void storeConnection(const testsupport::TestDatabase& db, const QString& password) {
    const auto& p = db.params();
    module->localSettings().saveConnection([&](ConnectionSettings& c) {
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
    r.printMode = 1;
    r.paperWidth = 80;
    ASSERT_TRUE(r.save());
  }
  static int insertOrder(const testsupport::TestDatabase& db, const QString& code) {
    return db.insertOrder({QStringLiteral("code='%1'").arg(code), QStringLiteral("company_id=%1").arg(kStoreId),
                           QStringLiteral("user_company_id=1"), QStringLiteral("status=1"),
                           QStringLiteral("printed=0"), QStringLiteral("date_created='2025-06-01 12:00:00'"),
                           QStringLiteral("delivery_type=1"), QStringLiteral("payment_method=1"),
                           QStringLiteral("price_order=30"), QStringLiteral("price_delivery=0"),
                           QStringLiteral("price_total=30"),
                           QStringLiteral("order_data='{\"customer_name\":\"Maria Souza\",\"cart\":[{\"amount\":1,"
                                          "\"price\":30,\"item\":[{\"id\":1,\"name\":\"Pizza\",\"amount\":1,"
                                          "\"price\":\"30\"}]}]}'")});
  }
  static void addStore(const testsupport::TestDatabase& db) {
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria'); "
                           "INSERT INTO users_company (id, name) VALUES (1, 'Pizzaria');")
                .arg(kStoreId));
  }

  QStringList log() const {
    const QString text = window->Memo1->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
  }
  QString status() const { return window->Panel_status->text(); }
  QColor windowColor() const { return window->palette().color(QPalette::Window); }
  bool showsOn() const {
    return window->Image_on->isVisible() && window->Image_on->isEnabled() && window->Image_off->isHidden();
  }
  bool showsOff() const {
    return window->Image_off->isVisible() && window->Image_off->isEnabled() && window->Image_on->isHidden();
  }
  void expectMenu(bool iniciar, bool parar) const {
    EXPECT_EQ(window->Iniciar1->isEnabled(), iniciar);
    EXPECT_EQ(window->Para1->isEnabled(), parar);
  }
  // A logo of its own in the settings, different from the built-in one.
  void storeLogo() {
    QImage logo(30, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("source.png"))));
    module->localSettings().setLogo(fileToBase64(dir.filePath(QStringLiteral("source.png"))));
  }

  static QTemporaryDir* runtime_;
  ScopedRegionalSettings regional{RegionalSettings::brazilian()};
  PrintGate gate;
  std::unique_ptr<MainWindow> window;
};

QTemporaryDir* FormMenuTest::runtime_ = nullptr;

TEST_F(FormMenuTest, FirstStartWithoutConnectionWaitsOffAndConnectsNothing) {
  MainWindow& w = open();
  EXPECT_EQ(w.windowTitle(), "Serviço de impressão");
  EXPECT_EQ(w.centralWidget()->size(), QSize(631, 427));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(w.Image1->geometry(), QRect(56, 83, 210, 209));
  EXPECT_FALSE(w.Image1->image().isNull()) << "the default logo";
  EXPECT_TRUE(w.Memo1->isReadOnly());
  EXPECT_EQ(w.Panel3->text(), " Licenciado para: ");
  EXPECT_EQ(windowColor(), QColor(139, 82, 255));

  EXPECT_TRUE(showsOff());
  EXPECT_EQ(status(), "") << "nothing calls UpdateStatus before the first start";
  expectMenu(false, true);
  EXPECT_FALSE(w.hasController());
  EXPECT_FALSE(module->orders().isConnected());
  EXPECT_TRUE(log().isEmpty());
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.messages.empty());

  // "Parar" with nothing started does nothing.
  w.Para1->trigger();
  expectMenu(false, true);
  EXPECT_EQ(status(), "");
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("form_menu_first_start")));
}

TEST_F(FormMenuTest, StoredConnectionStartsByItselfWithLookFromTheSettings) {
  testsupport::TestDatabase db;
  storeConnection(db);
  module->localSettings().setColor(0x00008000);  // clGreen
  storeLogo();
  module->localSettings().saveAppearance();

  MainWindow& w = open();
  EXPECT_EQ(log(), QStringList{kStarted});
  EXPECT_EQ(status(), "ONLINE");
  EXPECT_TRUE(showsOn());
  expectMenu(false, true);  // the automatic start leaves the menu as it is
  EXPECT_TRUE(w.FStatus());
  EXPECT_TRUE(module->orders().isConnected());
  EXPECT_EQ(w.Panel3->text(), " Licenciado para: minhaloja.com.br");
  EXPECT_EQ(windowColor(), QColor(0, 128, 0));
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("applogo.png"))));
  EXPECT_EQ(w.Image1->image().size(), QSize(30, 20));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("form_menu_online")));

  // Closing while "ONLINE" ends without a stop line.
  EXPECT_TRUE(w.close());
  EXPECT_EQ(log(), QStringList{kStarted});
}

TEST_F(FormMenuTest, FailedAutomaticStartReportsTheServersErrorAndKeepsTheDefaultLook) {
  testsupport::TestDatabase db;
  storeConnection(db, QStringLiteral("senha errada"));
  module->localSettings().setColor(0x00008000);
  storeLogo();

  MainWindow& w = open();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("Access denied"))) << ui.errors[0].toStdString();
  EXPECT_FALSE(w.FStatus());
  EXPECT_TRUE(log().isEmpty());
  EXPECT_EQ(status(), "");
  // The off picture stays disabled after a failed start by it.
  EXPECT_TRUE(w.Image_off->isVisible());
  EXPECT_FALSE(w.Image_off->isEnabled());
  EXPECT_TRUE(w.Image_on->isHidden());
  // The steps after the start are skipped: default colour and logo.
  EXPECT_EQ(w.Panel3->text(), " Licenciado para: minhaloja.com.br");
  EXPECT_EQ(windowColor(), QColor(139, 82, 255));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("applogo.png"))));
  EXPECT_NE(w.Image1->image().size(), QSize(30, 20));
}

TEST_F(FormMenuTest, FailedStartsByMenuAndPictureLeaveTheServiceOff) {
  testsupport::TestDatabase db;
  storeConnection(db);
  MainWindow& w = open();
  w.Para1->trigger();
  ASSERT_FALSE(w.FStatus());
  storeConnection(db, QStringLiteral("senha errada"));

  // "Iniciar" stays disabled and "Parar" enabled.
  w.Iniciar1->trigger();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("Access denied"))) << ui.errors[0].toStdString();
  EXPECT_FALSE(w.FStatus());
  EXPECT_FALSE(w.hasController());
  expectMenu(false, true);
  EXPECT_EQ(status(), "OFFLINE");

  // The off picture stays disabled.
  click(w.Image_off);
  EXPECT_EQ(ui.errors.size(), 2u);
  EXPECT_FALSE(w.FStatus());
  EXPECT_TRUE(w.Image_off->isVisible());
  EXPECT_FALSE(w.Image_off->isEnabled());
  EXPECT_EQ(log(), (QStringList{kStarted, kStopped}));
}

TEST_F(FormMenuTest, StopAndStartByMenuAndPictures) {
  testsupport::TestDatabase db;
  storeConnection(db);
  MainWindow& w = open();
  ASSERT_EQ(status(), "ONLINE");

  w.Para1->trigger();
  EXPECT_EQ(log(), (QStringList{kStarted, kStopped}));
  EXPECT_EQ(status(), "OFFLINE");
  EXPECT_TRUE(showsOff());
  EXPECT_FALSE(w.hasController());
  expectMenu(true, false);

  // Started by the picture: "Iniciar" stays enabled while the service is on.
  click(w.Image_off);
  EXPECT_EQ(status(), "ONLINE");
  EXPECT_TRUE(showsOn());
  expectMenu(true, false);

  click(w.Image_on);
  EXPECT_EQ(status(), "OFFLINE");
  EXPECT_TRUE(showsOff());
  EXPECT_FALSE(w.hasController());
  expectMenu(true, false);

  w.Iniciar1->trigger();
  EXPECT_EQ(status(), "ONLINE");
  EXPECT_TRUE(showsOn());
  expectMenu(false, true);

  EXPECT_EQ(log(), (QStringList{kStarted, kStopped, kStarted, kStopped, kStarted}));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(FormMenuTest, RunningCycleRefusesStopStartAndClose) {
  testsupport::TestDatabase db;
  addStore(db);
  storeConnection(db);
  storePrintSettings();
  module->setPrintJobHook([this](bool, const QString&, int, PrinterSlot) { gate.pass(); });
  MainWindow::setControllerInterval(50);

  MainWindow& w = open();
  ASSERT_EQ(log(), QStringList{kStarted});
  const int first = insertOrder(db, QStringLiteral("A100"));
  ASSERT_TRUE(eventually([&] { return gate.enteredCount() == 1; }));
  ASSERT_TRUE(eventually([&] { return status() == "BUSCANDO PEDIDO"; }));
  EXPECT_TRUE(w.ThreadRuning());

  click(w.Image_on);
  w.Para1->trigger();
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.FStatus());
  EXPECT_TRUE(w.hasController());
  expectMenu(false, true);
  EXPECT_EQ(status(), "BUSCANDO PEDIDO");
  EXPECT_EQ(log(), QStringList{kStarted});

  gate.release();
  ASSERT_TRUE(eventually([&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(first)) == "1"; }));
  ASSERT_TRUE(eventually([&] { return log().size() == 2 && !w.ThreadRuning(); }));
  EXPECT_TRUE(log()[1].contains(QStringLiteral("A100 - Maria Souza"))) << log()[1].toStdString();

  // Once the cycle has ended the same stop succeeds (a new tick may win the race: try again).
  ASSERT_TRUE(eventually([&] {
    w.Para1->trigger();
    return !w.FStatus();
  }));
  EXPECT_EQ(log().last(), kStopped);
  EXPECT_EQ(status(), "OFFLINE");

  // On again by the picture, "Iniciar" enabled: a start by it is refused during a cycle.
  click(w.Image_off);
  ASSERT_TRUE(w.FStatus());
  expectMenu(true, false);
  const int second = insertOrder(db, QStringLiteral("A200"));
  ASSERT_TRUE(eventually([&] { return gate.enteredCount() == 2 && status() == "BUSCANDO PEDIDO"; }));
  const QStringList before = log();
  w.Iniciar1->trigger();
  expectMenu(true, false);
  EXPECT_EQ(log(), before) << "no second start line";
  EXPECT_TRUE(module->orders().isConnected());

  gate.release();
  ASSERT_TRUE(eventually([&] { return db.scalar(QStringLiteral("select printed from orders where id=%1").arg(second)) == "1"; }));
  ASSERT_TRUE(eventually([&] {
    click(w.Image_on);
    return !w.FStatus();
  }));
  ASSERT_TRUE(eventually([&] { return !w.ThreadRuning() && !ServiceController::isBusy(); }));
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(FormMenuTest, SecondInstanceIsRefusedAndTheFirstKeepsItsLock) {
  SingleInstanceLock first(QStringLiteral("Impresso"));
  ASSERT_TRUE(first.tryLock());
  {
    MainWindow second;
    EXPECT_TRUE(second.terminateRequested());
    EXPECT_EQ(ui.texts(), std::vector<QString>{QStringLiteral("O sistema de impressão já está aberto.")});
  }
  EXPECT_TRUE(first.isLocked());

  // Once the first instance has gone, the next one runs.
  first.unlock();
  ui.messages.clear();
  MainWindow next;
  EXPECT_FALSE(next.terminateRequested());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FormMenuTest, SettingsCommandsAreRefusedWhileTheServiceIsOn) {
  testsupport::TestDatabase db;
  storeConnection(db);
  MainWindow& w = open();
  ASSERT_TRUE(w.FStatus());
  ModalWatcher watcher;

  // "Personalizar" applies colour and logo again even when it refuses.
  module->localSettings().setColor(0x00C0C0C0);
  storeLogo();
  for (QAction* command : {w.Personalizar1, w.Impresso1, w.Dominio1}) {
    ui.messages.clear();
    command->trigger();
    EXPECT_EQ(ui.texts(), std::vector<QString>{kRefusal}) << command->text().toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(watcher.opened.empty());
  EXPECT_EQ(windowColor(), QColor(192, 192, 192));
  EXPECT_EQ(w.Image1->image().size(), QSize(30, 20));
  EXPECT_TRUE(w.FStatus());
  EXPECT_EQ(log(), QStringList{kStarted});
}

TEST_F(FormMenuTest, ImpressaoOpensThePrintSettingsWithoutPassword) {
  MainWindow& w = open();
  ModalWatcher watcher;
  w.Impresso1->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{QStringLiteral("impresso::TForm_print")});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FormMenuTest, PersonalizarAsksTheTimeCodeAndReappliesTheLook) {
  MainWindow& w = open();
  ModalWatcher watcher;

  // A wrong code opens nothing, but colour and logo are applied again.
  module->localSettings().setColor(0x00C0C0C0);
  storeLogo();
  watcher.answer(typeCode(QStringLiteral("0")));
  w.Personalizar1->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{QStringLiteral("impresso::TFSenha")});
  EXPECT_EQ(ui.texts(), std::vector<QString>{QStringLiteral("Erro de senha")});
  EXPECT_EQ(windowColor(), QColor(192, 192, 192));
  EXPECT_EQ(w.Image1->image().size(), QSize(30, 20));

  // The time code (kind 1) opens the appearance window; the date-and-time code would not.
  watcher.opened.clear();
  watcher.answer(typeCode(accessCode(1, kCodeTime)));
  w.Personalizar1->trigger();
  EXPECT_EQ(watcher.opened,
            (std::vector<QString>{QStringLiteral("impresso::TFSenha"), QStringLiteral("impresso::TViewConfig")}));
}

TEST_F(FormMenuTest, DominioWithTheRightCodeStartsTheServiceOnceTheWindowCloses) {
  testsupport::TestDatabase db;
  const auto& p = db.params();
  MainWindow& w = open();
  ASSERT_FALSE(w.FStatus());
  ModalWatcher watcher;

  // A time code is not the date-and-time code: nothing opens.
  watcher.answer(typeCode(accessCode(1, kCodeTime)));
  w.Dominio1->trigger();
  EXPECT_EQ(watcher.opened, std::vector<QString>{QStringLiteral("impresso::TFSenha")});
  EXPECT_FALSE(w.FStatus());

  watcher.opened.clear();
  ui.messages.clear();
  watcher.answer(typeCode(accessCode(0, kCodeTime)));
  watcher.answer([&](QWidget* bd) {
    auto set = [bd](const char* name, const QString& text) {
      bd->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    };
    set("Editserver", p.host);
    set("editPort", QString::number(p.port));
    set("Editdatabase", db.name());
    set("Editdominio", QStringLiteral("pizzaria.com.br"));
    set("Editusername", p.user);
    set("Editpassword", p.password);
    // The service does not start while the window is open.
    EXPECT_FALSE(w.FStatus());
    bd->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();  // "Gravar"
  });
  w.Dominio1->trigger();
  EXPECT_EQ(watcher.opened,
            (std::vector<QString>{QStringLiteral("impresso::TFSenha"), QStringLiteral("impresso::TForm_bd")}));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(w.FStatus());
  EXPECT_EQ(status(), "ONLINE");
  EXPECT_EQ(log(), QStringList{kStarted});
  EXPECT_EQ(w.Panel3->text(), " Licenciado para: pizzaria.com.br");
}

TEST_F(FormMenuTest, DominioWithAFailingConnectionReportsAfterTheWindowCloses) {
  testsupport::TestDatabase db;
  const auto& p = db.params();
  MainWindow& w = open();
  ModalWatcher watcher;
  watcher.answer(typeCode(accessCode(0, kCodeTime)));
  watcher.answer([&](QWidget* bd) {
    auto set = [bd](const char* name, const QString& text) {
      bd->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    };
    set("Editserver", p.host);
    set("editPort", QString::number(p.port));
    set("Editdatabase", db.name());
    set("Editusername", p.user);
    set("Editpassword", QStringLiteral("senha errada"));
    bd->findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click();  // "Testar": stores, fails, stays
    EXPECT_TRUE(ui.errors.empty()) << "nothing is reported by the main window yet";
  });  // then closed with the close box
  w.Dominio1->trigger();
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.errors[0].contains(QStringLiteral("Access denied"))) << ui.errors[0].toStdString();
  EXPECT_FALSE(w.FStatus());
  EXPECT_TRUE(log().isEmpty());
}

}  // namespace
