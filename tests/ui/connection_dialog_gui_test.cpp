// The connection window against the real local settings database and, for the successful cases,
// the private MariaDB server (needs IMPRESSO_TEST_MYSQL_*, which scripts/test provides; without
// them those cases fail).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "build_config.h"
#include "db/sqlite_database.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/silent_server.h"
#include "support/test_mariadb.h"
#include "support/tls_mariadb.h"
#include "ui/caption_contrast.h"
#include "ui/connection_dialog.h"
#include "ui/window_colors.h"
#include "ui/window_test_support.h"

using namespace impresso;

namespace {

// Every communication failure message opens with this text, and the database layer's own message
// follows it.
const QString kCommError = QStringLiteral("Erro de comunicaçao\r\n\r\nErro: ");

// A loopback port with nothing listening on it.
int closedPort() {
  // Binding to port 0 lets the system pick a free loopback port. Reading it back and closing the
  // socket leaves that port with no listener, so a connect to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // A failure of socket, bind or getsockname throws rather than returning a port.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(addr.sin_port);
}

class ConnectionDialogTest : public testsupport::WindowTest {
 protected:
  // The store of the print settings, on the platform: what a test of the connection looks up.
  static void storeOnPlatform(const testsupport::TestDatabase& db) {
    // Company 42 plus a saved store id of 42 let a successful connect find the store and name it
    // "Pizzaria Bella".
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (42, 'Pizzaria Bella')"));
    PrintSettings settings;
    settings.storeId = 42;
    ASSERT_TRUE(settings.save());
  }
  static QLineEdit* edit(QWidget& w, const char* name) {
    auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  static void fill(ConnectionDialog& w, const QString& server, const QString& port, const QString& database,
                   const QString& domain, const QString& user, const QString& password) {
    edit(w, "serverEdit")->setText(server);
    edit(w, "portEdit")->setText(port);
    edit(w, "databaseEdit")->setText(database);
    edit(w, "domainEdit")->setText(domain);
    edit(w, "usernameEdit")->setText(user);
    edit(w, "passwordEdit")->setText(password);
  }
  static void fillDeadServer(ConnectionDialog& w) {
    // The port comes from closedPort, so the connect is refused. The password holds a space, an @
    // and quotes.
    fill(w, QStringLiteral("127.0.0.1"), QString::number(closedPort()), QStringLiteral("loja"),
         QStringLiteral("minhaloja.com.br"), QStringLiteral("usuario"), QStringLiteral("s3nh@ 'x'"));
  }
  // Each press waits for the connect it starts on the service's worker.
  static void pressSave(ConnectionDialog& w) {
    w.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    // The click starts the connect on the worker and returns, so the test waits before it reads
    // messages or results.
    waitUntilTested(w);
  }
  static void pressTest(ConnectionDialog& w) {
    w.findChild<QPushButton*>(QStringLiteral("testButton"))->click();
    waitUntilTested(w);
  }
  static void waitUntilTested(ConnectionDialog& w, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    // Polls isTesting while pumping events in 20 ms slices so the worker's answer gets delivered.
    // It gives up after timeoutMs, 60 s by default, and fails the test.
    while (w.isTesting() && t.elapsed() < timeoutMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(w.isTesting()) << "the connect did not end";
  }

  // What the settings database holds now (the service reads it again after every save).
  void expectStored(const QString& server, const QString& port, const QString& database,
                    const QString& domain, const QString& user, const QString& password) {
    ConnectionSettings& c = localSettings->connection();
    // id 1 is the row that every save in these tests writes to.
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.server, server);
    EXPECT_EQ(c.port, port);
    EXPECT_EQ(c.database, database);
    EXPECT_EQ(c.domain, domain);
    EXPECT_EQ(c.username, user);
    EXPECT_EQ(c.password, password);
  }
  void expectCommunicationError() {
    // Requires exactly one message, of the error kind, with nothing in the error box. A failed
    // connect is reported as a message, while a failed store goes to the error box, as the
    // dropped-table test shows.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
    const QString text = ui.messages[0].text;
    EXPECT_TRUE(text.startsWith(kCommError)) << text.toStdString();
    // The database layer's own words follow.
    EXPECT_GT(text.size(), kCommError.size() + 5) << text.toStdString();
    EXPECT_TRUE(ui.errors.empty());
  }
};

TEST_F(ConnectionDialogTest, ShowsTheStoredConnectionInItsBoxes) {
  // The connection is stored before the window is built, so the boxes are filled from the
  // settings.
  localSettings->saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("db.exemplo.com");
    c.port = QStringLiteral("3307");
    c.database = QStringLiteral("pedidos");
    c.domain = QStringLiteral("loja.exemplo.com");
    c.username = QStringLiteral("loja");
    c.password = QStringLiteral("abc12");
    return true;
  });
  ConnectionDialog w(*localSettings, *runner);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Conexão banco de dados"));
  // The window has a fixed 454 × 228 size; the certificate panel later adds its height to this.
  EXPECT_EQ(w.size(), QSize(454, 228));
  EXPECT_EQ(edit(w, "serverEdit")->text(), "db.exemplo.com");
  EXPECT_EQ(edit(w, "portEdit")->text(), "3307");
  EXPECT_EQ(edit(w, "databaseEdit")->text(), "pedidos");
  EXPECT_EQ(edit(w, "domainEdit")->text(), "loja.exemplo.com");
  EXPECT_EQ(edit(w, "usernameEdit")->text(), "loja");
  EXPECT_EQ(edit(w, "passwordEdit")->text(), "abc12");
  // The password shows as one "#" per character.
  EXPECT_EQ(edit(w, "passwordEdit")->displayText(), "#####");
  EXPECT_EQ(edit(w, "serverEdit")->displayText(), "db.exemplo.com");

  struct Placed {
    const char* name;
    QPoint pos;
    const char* caption;
  };
  // The widgets form two columns, at x 16 and 232. Each edit box is 210 × 21, with its label 19 to
  // 21 pixels above it.
  const Placed table[] = {
      {"serverLabel", {16, 17}, "Server (iP da hospedagem)"},
      {"serverEdit", {16, 38}, nullptr},
      {"portLabel", {232, 17}, "Port ( Porta )"},
      {"portEdit", {232, 38}, nullptr},
      {"databaseLabel", {16, 65}, "Database"},
      {"databaseEdit", {16, 86}, nullptr},
      {"domainLabel", {232, 67}, "Dominio"},
      {"domainEdit", {232, 86}, nullptr},
      {"usernameLabel", {16, 113}, "User_Name"},
      {"usernameEdit", {16, 132}, nullptr},
      {"passwordLabel", {232, 113}, "Password"},
      {"passwordEdit", {232, 132}, nullptr},
  };
  for (const Placed& p : table) {
    auto* c = w.findChild<QWidget*>(QLatin1String(p.name));
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->pos(), p.pos) << p.name;
    if (auto* label = qobject_cast<QLabel*>(c)) {
      EXPECT_EQ(label->text(), QLatin1String(p.caption));
      // Captions are white on the default colour, as readableTextColor chooses for it.
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white)) << "on the default colour";
    } else {
      EXPECT_EQ(c->size(), QSize(210, 21)) << p.name;
    }
  }
  auto* saveButton = w.findChild<QPushButton*>(QStringLiteral("saveButton"));
  auto* testButton = w.findChild<QPushButton*>(QStringLiteral("testButton"));
  ASSERT_TRUE(saveButton && testButton);
  EXPECT_EQ(saveButton->text(), "Gravar");
  EXPECT_EQ(testButton->text(), "Testar");
  EXPECT_EQ(saveButton->palette().color(QPalette::ButtonText), QColor(Qt::black));
  EXPECT_EQ(testButton->palette().color(QPalette::ButtonText), QColor(Qt::blue));
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(139, 82, 255));
}

TEST_F(ConnectionDialogTest, TabGoesThroughTheBoxesThenTheButtons) {
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  // focusWidget answers only within the active window, so the window is made active before the
  // walk.
  QApplication::setActiveWindow(&w);
  edit(w, "serverEdit")->setFocus();
  for (const char* name : {"serverEdit", "portEdit", "databaseEdit", "domainEdit", "usernameEdit",
                           "passwordEdit", "requireTlsCheck", "knownCertificateEdit", "saveButton", "testButton",
                           "serverEdit"}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QLatin1String(name));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focus, &tab);
  }
}

TEST_F(ConnectionDialogTest, TakesTheConfiguredColourOnCreation) {
  // 0x00C0C0C0 gives (192, 192, 192), which is light enough for black captions.
  localSettings->setColor(0x00C0C0C0);  // silver
  ConnectionDialog w(*localSettings, *runner);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(192, 192, 192));
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("serverLabel"))->palette().color(QPalette::WindowText),
            QColor(Qt::black));
}

TEST_F(ConnectionDialogTest, CaptionsStayReadableOnAnyStoreColour) {
  for (quint32 color :
       {testsupport::kLightStoreColor, testsupport::kDarkStoreColor, testsupport::kOrangeStoreColor}) {
    SCOPED_TRACE(color);
    // The colour is set before each window is built, because the window takes it on creation.
    localSettings->setColor(color);
    ConnectionDialog w(*localSettings, *runner);
    testsupport::expectCaptionsReadable(&w);
  }
}

TEST_F(ConnectionDialogTest, LongStoredValuesShowTheirStart) {
  const QString domain = QStringLiteral("pedidos.uma-loja-com-um-nome-bem-comprido-demais.exemplo.com.br");
  localSettings->saveConnection([&](ConnectionSettings& c) {
    c.server = QStringLiteral("servidor-de-banco-de-dados-principal.hospedagem.exemplo.com.br");
    c.port = QStringLiteral("3306");
    c.database = QStringLiteral("plataforma_de_pedidos_producao_regiao_sudeste");
    c.domain = domain;
    c.username = QStringLiteral("usuario_da_loja_com_um_nome_bem_comprido");
    c.password = QStringLiteral("uma-senha-longa-o-bastante-para-passar-da-caixa");
    return true;
  });
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  QLineEdit* domainEdit = edit(w, "domainEdit");
  // Asserts the domain is wider than its box, so the cursor check below actually tests scrolling.
  ASSERT_GT(domainEdit->fontMetrics().horizontalAdvance(domain), domainEdit->width())
      << "longer than its box";
  // A box scrolls to keep its cursor in sight: at 0 it shows the value's start.
  for (QLineEdit* e : w.findChildren<QLineEdit*>())
    EXPECT_EQ(e->cursorPosition(), 0) << e->objectName().toStdString();
}

// Trying another server on a working store must not replace the working connection.
TEST_F(ConnectionDialogTest, TestTriesTheTypedValuesAndStoresNothing) {
  localSettings->saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("db.exemplo.com");
    c.port = QStringLiteral("3307");
    c.database = QStringLiteral("pedidos");
    c.username = QStringLiteral("loja");
    c.password = QStringLiteral("abc12");
    c.domain = QStringLiteral("loja.exemplo.com");
    return true;
  });
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fillDeadServer(w);
  // The test tries the typed dead server, not the stored one.
  pressTest(w);
  expectCommunicationError();
  // The typed server was tried, in Portuguese first, then the client's own words.
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("Não foi possível conectar ao servidor")))
      << ui.messages[0].text.toStdString();
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("127.0.0.1"))) << ui.messages[0].text.toStdString();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(testsupport::saveScreenshot(&w, QStringLiteral("connection_dialog_test_failed")));
  // Reopening reads the database, so the stored connection shown is the earlier one, not the typed
  // values.
  reopenService();
  expectStored("db.exemplo.com", "3307", "pedidos", "loja.exemplo.com", "loja", "abc12");
}

TEST_F(ConnectionDialogTest, SaveThatCannotConnectStaysOpenWithTheValuesStored) {
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fillDeadServer(w);
  // Save stores first and then connects. The connect fails, but the row exists.
  pressSave(w);
  expectCommunicationError();
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.result(), QDialog::Accepted);
  EXPECT_EQ(localSettings->connection().id, 1);

  // A second save updates the same row.
  edit(w, "domainEdit")->setText(QStringLiteral("outra.com"));
  // Only the domain changed, and it lands in the same row.
  pressSave(w);
  EXPECT_EQ(localSettings->connection().id, 1);
  EXPECT_EQ(localSettings->connection().domain, "outra.com");
}

TEST_F(ConnectionDialogTest, EmptyBoxesAreStoredEmptyAndHandedOnAsTheyAre) {
  ConnectionDialog w(*localSettings, *runner);
  // The window is never shown or filled. Its six empty boxes are stored as empty strings, and the
  // connect is still tried with them and fails.
  pressSave(w);
  expectCommunicationError();
  expectStored("", "", "", "", "", "");
}

TEST_F(ConnectionDialogTest, StoreFailureGoesToTheErrorBoxWithoutConnecting) {
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  {
    // Take the table away behind the service's back.
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    // Dropping conn on a separate connection makes the store fail while the service keeps its own
    // connection.
    db.exec(QStringLiteral("DROP TABLE conn"));
  }
  fillDeadServer(w);
  pressSave(w);
  EXPECT_EQ(ui.errors.size(), 1u);
  // A connect is tried only after a successful store.
  EXPECT_TRUE(ui.messages.empty()) << "no connection was tried";
  EXPECT_TRUE(w.isVisible());
}

// Needs the private MariaDB server.
TEST_F(ConnectionDialogTest, TestAgainstALiveServerNamesTheStore) {
  // TestDatabase supplies a database on the private server together with its connection params.
  testsupport::TestDatabase db;
  storeOnPlatform(db);
  const auto& p = db.params();
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  pressTest(w);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The message is "Sucesso" followed by the store's name, found through store id 42.
  EXPECT_EQ(ui.messages[0].text, "Sucesso\r\n\r\nLoja: Pizzaria Bella");
  EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Information);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(localSettings->connection().id, 0) << "nothing stored";
}

// Needs the private MariaDB server.
TEST_F(ConnectionDialogTest, SaveAgainstALiveServerClosesWithOk) {
  testsupport::TestDatabase db;
  storeOnPlatform(db);
  const auto& p = db.params();
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  pressSave(w);
  EXPECT_TRUE(ui.messages.empty());
  // A save that connects closes the window as accepted without any message.
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
}

// A server presenting another certificate than the stored one: both fingerprints side by side, and
// the new one trusted on "Aceitar", after which "Gravar" connects. Saving another server forgets
// the fingerprint.
TEST_F(ConnectionDialogTest, ChangedCertificateIsShownAndAcceptedByTheTechnician) {
  testsupport::TlsServer server;
  // presented is the fingerprint the TLS server actually offers. stale differs from it and is
  // stored as if trusted earlier.
  const QString presented = server.fingerprint();
  const QString stale = QStringLiteral(
      "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
      "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");
  // The store on the TLS server, so that "Gravar" finds it there.
  QFile schema(QStringLiteral(IMPRESSO_FIXTURES_DIR "/platform_schema.sql"));
  ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
  // Creates the database loja on the TLS server with the platform schema and company 42, matching
  // the store id 42 saved next.
  server.sql(QStringLiteral("CREATE DATABASE loja; USE loja; ") + QString::fromUtf8(schema.readAll()) +
             QStringLiteral("; INSERT INTO company (id, name) VALUES (42, 'Pizzaria Bella');"));
  PrintSettings settings;
  settings.storeId = 42;
  ASSERT_TRUE(settings.save());
  // The private server's user and password are used on the TLS server too.
  const auto& p = testsupport::mariaDbParams();
  localSettings->saveConnection([&](ConnectionSettings& c) {
    c.server = QStringLiteral("127.0.0.1");
    c.port = QString::number(server.port());
    c.database = QStringLiteral("loja");
    c.username = p.user;
    c.password = p.password;
    c.certificateFingerprint = stale;
    return true;
  });
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  auto* panel = w.findChild<QWidget*>(QStringLiteral("certificatePanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible());

  // The connect is refused because the certificate changed.
  pressTest(w);
  expectCommunicationError();
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("O certificado do servidor mudou: ")));
  EXPECT_TRUE(panel->isVisible());
  // Showing the panel adds its height to the 228 pixel window.
  EXPECT_EQ(w.height(), 228 + panel->height());
  auto shown = [&](const char* name) {
    // The labels break fingerprints over lines. Turning each newline back into a colon gives the
    // colon form to compare.
    return w.findChild<QLabel*>(QLatin1String(name))->text().replace(QLatin1Char('\n'), QLatin1Char(':'));
  };
  EXPECT_EQ(shown("trustedCertificateLabel"), stale);
  EXPECT_EQ(shown("presentedCertificateLabel"), presented);
  EXPECT_EQ(localSettings->connection().certificateFingerprint, stale) << "not trusted by itself";

  // Accepting stores the presented fingerprint at once, hides the panel and returns the window to
  // 454 × 228.
  w.findChild<QPushButton*>(QStringLiteral("acceptCertificateButton"))->click();
  EXPECT_EQ(localSettings->connection().certificateFingerprint, presented);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(w.size(), QSize(454, 228));
  pressSave(w);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(ui.messages.size(), 2u)
      << ui.messages.back().text.toStdString();  // the refusal, then "Novo certificado aceito"

  ConnectionDialog other(*localSettings, *runner);
  // Only the port changes, to the private server's. Saving this other server clears the stored
  // fingerprint.
  edit(other, "portEdit")->setText(QString::number(p.port));
  pressSave(other);
  EXPECT_EQ(localSettings->connection().certificateFingerprint, QString());
}

// A certificate known beforehand, typed before the first connection, is pinned with TLS required;
// the private MariaDB, which offers no TLS, is then refused, and "no TLS" cannot be accepted in
// its place.
TEST_F(ConnectionDialogTest, KnownCertificateIsPinnedAndNoTlsIsNeverAccepted) {
  testsupport::TestDatabase db;
  storeOnPlatform(db);
  const auto& p = db.params();
  // 31 "C3:" groups and a final "C3" make 32 byte groups, 95 characters long.
  const QString pin = QStringLiteral("C3:").repeated(31) + QStringLiteral("C3");
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  edit(w, "knownCertificateEdit")->setText(QStringLiteral("SHA256:nada"));
  pressSave(w);
  // "SHA256:nada" is rejected once, either in the error box or as a message, and no pin is stored.
  ASSERT_EQ(ui.errors.size() + ui.messages.size(), 1u);
  EXPECT_EQ(localSettings->connection().certificateFingerprint, QString()) << "stored a bad pin";
  ui.errors.clear();
  ui.messages.clear();

  // With the prefix the pin is accepted, stored without the "SHA256:" prefix, and TLS becomes
  // required.
  edit(w, "knownCertificateEdit")->setText(QStringLiteral("SHA256:") + pin);
  pressSave(w);
  expectCommunicationError();
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("não oferece mais conexão segura (TLS)")))
      << ui.messages[0].text.toStdString();
  EXPECT_EQ(localSettings->connection().certificateFingerprint, pin);
  EXPECT_TRUE(localSettings->connection().requireTls);
  auto* accept = w.findChild<QPushButton*>(QStringLiteral("acceptCertificateButton"));
  ASSERT_NE(accept, nullptr);
  EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("certificatePanel"))->isVisible());
  // With no TLS offered there is no certificate to accept. The button is disabled, and calling
  // acceptNewCertificate directly leaves the pin unchanged.
  EXPECT_FALSE(accept->isEnabled());
  w.acceptNewCertificate();
  EXPECT_EQ(localSettings->connection().certificateFingerprint, pin);
}

// Needs the private MariaDB server, which offers no TLS.
TEST_F(ConnectionDialogTest, RequiredTlsChoiceIsStoredShownAndInForce) {
  testsupport::TestDatabase db;
  storeOnPlatform(db);
  const auto& p = db.params();
  {
    ConnectionDialog w(*localSettings, *runner);
    w.show();
    auto* check = w.findChild<QCheckBox*>(QStringLiteral("requireTlsCheck"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Conexão segura (TLS) obrigatória"));
    EXPECT_FALSE(check->isChecked());
    fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
    // The private server offers no TLS, so requiring it makes the save's connect fail, yet the
    // choice is stored anyway.
    check->setChecked(true);
    pressSave(w);
    expectCommunicationError();
    EXPECT_TRUE(ui.messages.at(0).text.contains(QStringLiteral("Conexão segura (TLS) obrigatória")))
        << ui.messages.at(0).text.toStdString();
    EXPECT_TRUE(localSettings->connection().requireTls);
  }
  ui.messages.clear();
  reopenService();
  ConnectionDialog w(*localSettings, *runner);
  auto* check = w.findChild<QCheckBox*>(QStringLiteral("requireTlsCheck"));
  // After reopening, the check box shows the stored choice.
  EXPECT_TRUE(check->isChecked());
  check->setChecked(false);
  // Unchecked, the same server connects and the window closes as accepted.
  pressSave(w);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(localSettings->connection().requireTls);
}

// A server that takes the connection and never says a word: the window keeps answering while the
// connect waits on the worker, asks before closing, and reports the failure once the server goes.
TEST_F(ConnectionDialogTest, WindowKeepsAnsweringWhileTestWaitsOnASilentServer) {
  // The server is held in a unique_ptr so it can be destroyed partway through, after which
  // connects are refused.
  auto server = std::make_unique<testsupport::SilentServer>();
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fill(w, QStringLiteral("127.0.0.1"), QString::number(server->port()), QStringLiteral("loja"),
       QStringLiteral("loja.com"), QStringLiteral("usuario"), QStringLiteral("senha"));
  auto* testButton = w.findChild<QPushButton*>(QStringLiteral("testButton"));
  testButton->click();
  // The click returns while the connect is still running on the worker.
  ASSERT_TRUE(w.isTesting());
  // The test button shows it is busy and cannot be pressed again.
  EXPECT_EQ(testButton->text(), QStringLiteral("Testando…"));
  EXPECT_FALSE(testButton->isEnabled());

  // Timers fire and the window paints while the connect hangs.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // A 10 ms timer over 500 ms would tick about 50 times. At least 10 ticks show the event loop was
  // not blocked.
  EXPECT_GE(ticks, 10);
  EXPECT_FALSE(w.grab().isNull());
  EXPECT_TRUE(w.isTesting()) << "the silent server still holds the connect";
  EXPECT_TRUE(ui.messages.empty());

  // Closing asks first; "no" keeps the window and the test.
  w.close();
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], QStringLiteral("O teste da conexão ainda não terminou. Fechar mesmo assim?"));
  EXPECT_TRUE(w.isVisible());

  server.reset();  // the connection is refused now: the connect ends with the client's error
  // With the server gone, the hanging connect ends and the window returns to idle.
  waitUntilTested(w);
  expectCommunicationError();
  EXPECT_TRUE(testButton->isEnabled());
  EXPECT_EQ(testButton->text(), QStringLiteral("Testar"));
}

// A slow test of one server, given up by closing its window, then another window's test of
// another server: each window hears only the answer to its own test.
TEST_F(ConnectionDialogTest, AnswerOfAnAbandonedTestIsIgnored) {
  testsupport::TestDatabase db;
  storeOnPlatform(db);
  // The silent server accepts the connection and never answers, so the first window's test cannot
  // end by itself.
  testsupport::SilentServer silent;
  {
    ConnectionDialog first(*localSettings, *runner);
    first.show();
    fill(first, QStringLiteral("127.0.0.1"), QString::number(silent.port()), QStringLiteral("loja"),
         QStringLiteral("loja.com"), QStringLiteral("usuario"), QStringLiteral("senha"));
    first.findChild<QPushButton*>(QStringLiteral("testButton"))->click();
    ASSERT_TRUE(first.isTesting());
    // The queued true answers the closing question with yes.
    ui.answers.push_back(true);  // "Fechar mesmo assim?"
    first.close();
    // Closing gives up the test at once instead of waiting for it.
    EXPECT_FALSE(first.isTesting());
  }
  const auto& p = db.params();
  ConnectionDialog second(*localSettings, *runner);
  second.show();
  fill(second, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  QElapsedTimer took;
  took.start();
  pressTest(second);
  // The second test is not held up behind the abandoned one.
  EXPECT_LT(took.elapsed(), 5000) << "the abandoned test was given up, not waited for";
  std::vector<QString> texts;
  for (const auto& m : ui.messages) texts.push_back(m.text);
  // Only the second window's success appears, and the abandoned test adds nothing.
  EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("Sucesso\r\n\r\nLoja: Pizzaria Bella")});
}

// A first set-up in the README's order: the connection before the print settings. "Testar" and
// "Gravar" prove what they can and say what is left; "Gravar" stores and closes.
TEST_F(ConnectionDialogTest, FirstSetUpWithoutAStoreIdProvesTheConnectionAndSaysWhatIsLeft) {
  // There is no storeOnPlatform here, so no store id is saved.
  testsupport::TestDatabase db;
  const QString kLeft = QStringLiteral("Conexão OK. Falta o código da loja: Configurações > Impressão");
  const auto& p = db.params();
  ConnectionDialog w(*localSettings, *runner);
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  pressTest(w);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kLeft);
  EXPECT_EQ(localSettings->connection().id, 0) << "nothing stored";
  ui.messages.clear();
  pressSave(w);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kLeft);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  // The save is still accepted, and storeIdMissing tells whoever opened the window what is left to
  // do.
  EXPECT_TRUE(w.storeIdMissing());
  expectStored(p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
}

TEST_F(ConnectionDialogTest, Screenshots) {
  localSettings->saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("192.168.0.10");
    c.port = QStringLiteral("3306");
    c.database = QStringLiteral("pedidos");
    c.domain = QStringLiteral("minhaloja.com.br");
    c.username = QStringLiteral("loja");
    c.password = QStringLiteral("segredo");
    return true;
  });
  for (auto [color, name] :
       {std::pair{kDefaultColor, "connection_dialog_default"}, {0x00F0FBFFu, "connection_dialog_light"}}) {
    // The colour is set before each window is built, because it is read on creation.
    localSettings->setColor(color);
    ConnectionDialog w(*localSettings, *runner);
    w.show();
    EXPECT_TRUE(testsupport::saveScreenshot(&w, QString::fromLatin1(name)));
  }
}

}  // namespace
