// The connection window against the real local settings database and, for the successful cases,
// the private MariaDB server (needs IMPRESSO_TEST_MYSQL_*, which scripts/test provides; without
// them those cases fail).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "build_config.h"
#include "settings/local_settings.h"
#include "db/sqlite_database.h"
#include "support/test_mariadb.h"
#include "ui/window_colors.h"
#include "ui/connection_dialog.h"
#include "ui/window_test_support.h"

using namespace impresso;

namespace {

const QString kCommError = QStringLiteral("Erro de comunicaçao\r\n\r\nErro: ");

// A loopback port with nothing listening on it.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(addr.sin_port);
}

class FormBdTest : public testsupport::WindowTest {
 protected:
  static QLineEdit* edit(QWidget& w, const char* name) {
    auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  static void fill(ConnectionDialog& w, const QString& server, const QString& port, const QString& database,
                   const QString& domain, const QString& user, const QString& password) {
    edit(w, "Editserver")->setText(server);
    edit(w, "editPort")->setText(port);
    edit(w, "Editdatabase")->setText(database);
    edit(w, "Editdominio")->setText(domain);
    edit(w, "Editusername")->setText(user);
    edit(w, "Editpassword")->setText(password);
  }
  static void fillDeadServer(ConnectionDialog& w) {
    fill(w, QStringLiteral("127.0.0.1"), QString::number(closedPort()), QStringLiteral("loja"),
         QStringLiteral("minhaloja.com.br"), QStringLiteral("usuario"), QStringLiteral("s3nh@ 'x'"));
  }
  static void gravar(ConnectionDialog& w) { w.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click(); }
  static void testar(ConnectionDialog& w) { w.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click(); }

  // What the settings database holds now (the module reads it again after every save).
  void expectStored(const QString& server, const QString& port, const QString& database, const QString& domain,
                    const QString& user, const QString& password) {
    ConnectionSettings& c = module->localSettings().connection();
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.server, server);
    EXPECT_EQ(c.port, port);
    EXPECT_EQ(c.database, database);
    EXPECT_EQ(c.domain, domain);
    EXPECT_EQ(c.username, user);
    EXPECT_EQ(c.password, password);
  }
  void expectCommunicationError() {
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
    const QString text = ui.messages[0].text;
    EXPECT_TRUE(text.startsWith(kCommError)) << text.toStdString();
    // The database layer's own words follow.
    EXPECT_GT(text.size(), kCommError.size() + 5) << text.toStdString();
    EXPECT_TRUE(ui.errors.empty());
  }
};

TEST_F(FormBdTest, ShowsTheStoredConnectionInItsBoxes) {
  module->localSettings().saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("db.exemplo.com");
    c.port = QStringLiteral("3307");
    c.database = QStringLiteral("pedidos");
    c.domain = QStringLiteral("loja.exemplo.com");
    c.username = QStringLiteral("loja");
    c.password = QStringLiteral("abc12");
    return true;
  });
  ConnectionDialog w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Conexão banco de dados"));
  EXPECT_EQ(w.size(), QSize(454, 228));
  EXPECT_EQ(edit(w, "Editserver")->text(), "db.exemplo.com");
  EXPECT_EQ(edit(w, "editPort")->text(), "3307");
  EXPECT_EQ(edit(w, "Editdatabase")->text(), "pedidos");
  EXPECT_EQ(edit(w, "Editdominio")->text(), "loja.exemplo.com");
  EXPECT_EQ(edit(w, "Editusername")->text(), "loja");
  EXPECT_EQ(edit(w, "Editpassword")->text(), "abc12");
  // The password shows as one "#" per character.
  EXPECT_EQ(edit(w, "Editpassword")->displayText(), "#####");
  EXPECT_EQ(edit(w, "Editserver")->displayText(), "db.exemplo.com");

  struct Placed {
    const char* name;
    QPoint pos;
    const char* caption;
  };
  const Placed table[] = {
      {"Label2", {16, 17}, "Server (iP da hospedagem)"}, {"Editserver", {16, 38}, nullptr},
      {"Label7", {232, 17}, "Port ( Porta )"},           {"editPort", {232, 38}, nullptr},
      {"Label1", {16, 65}, "Database"},                  {"Editdatabase", {16, 86}, nullptr},
      {"Label6", {232, 67}, "Dominio"},                  {"Editdominio", {232, 86}, nullptr},
      {"Label3", {16, 113}, "User_Name"},                {"Editusername", {16, 132}, nullptr},
      {"Label4", {232, 113}, "Password"},                {"Editpassword", {232, 132}, nullptr},
  };
  for (const Placed& p : table) {
    auto* c = w.findChild<QWidget*>(QLatin1String(p.name));
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->pos(), p.pos) << p.name;
    if (auto* label = qobject_cast<QLabel*>(c)) {
      EXPECT_EQ(label->text(), QLatin1String(p.caption));
      EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white)) << "on the default colour";
    } else {
      EXPECT_EQ(c->size(), QSize(210, 21)) << p.name;
    }
  }
  auto* gravarButton = w.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
  auto* testarButton = w.findChild<QPushButton*>(QStringLiteral("BitBtn2"));
  ASSERT_TRUE(gravarButton && testarButton);
  EXPECT_EQ(gravarButton->text(), "Gravar");
  EXPECT_EQ(testarButton->text(), "Testar");
  EXPECT_EQ(gravarButton->palette().color(QPalette::ButtonText), QColor(Qt::black));
  EXPECT_EQ(testarButton->palette().color(QPalette::ButtonText), QColor(Qt::blue));
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(139, 82, 255));
}

TEST_F(FormBdTest, TabGoesThroughTheBoxesThenTheButtons) {
  ConnectionDialog w;
  w.show();
  QApplication::setActiveWindow(&w);
  edit(w, "Editserver")->setFocus();
  for (const char* name : {"Editserver", "editPort", "Editdatabase", "Editdominio", "Editusername", "Editpassword",
                           "BitBtn1", "BitBtn2", "Editserver"}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QLatin1String(name));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focus, &tab);
  }
}

TEST_F(FormBdTest, TakesTheConfiguredColourOnCreation) {
  module->localSettings().setColor(0x00C0C0C0);  // silver
  ConnectionDialog w;
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(192, 192, 192));
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Label2"))->palette().color(QPalette::WindowText),
            QColor(Qt::black));
}

TEST_F(FormBdTest, TestarStoresEvenWhenTheConnectionFails) {
  ConnectionDialog w;
  w.show();
  fillDeadServer(w);
  const QString port = edit(w, "editPort")->text();
  testar(w);
  expectCommunicationError();
  EXPECT_TRUE(w.isVisible());
  // First save on a fresh installation: the row is inserted with id 1, as typed.
  expectStored("127.0.0.1", port, "loja", "minhaloja.com.br", "usuario", "s3nh@ 'x'");

  // The stored row survives a restart.
  reopenModule();
  expectStored("127.0.0.1", port, "loja", "minhaloja.com.br", "usuario", "s3nh@ 'x'");
}

TEST_F(FormBdTest, GravarThatCannotConnectStaysOpenWithTheValuesStored) {
  ConnectionDialog w;
  w.show();
  fillDeadServer(w);
  gravar(w);
  expectCommunicationError();
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.result(), QDialog::Accepted);
  EXPECT_EQ(module->localSettings().connection().id, 1);

  // A second save updates the same row.
  edit(w, "Editdominio")->setText(QStringLiteral("outra.com"));
  gravar(w);
  EXPECT_EQ(module->localSettings().connection().id, 1);
  EXPECT_EQ(module->localSettings().connection().domain, "outra.com");
}

TEST_F(FormBdTest, EmptyBoxesAreStoredEmptyAndHandedOnAsTheyAre) {
  ConnectionDialog w;
  testar(w);
  expectCommunicationError();
  expectStored("", "", "", "", "", "");
}

TEST_F(FormBdTest, StoreFailureGoesToTheErrorBoxWithoutConnecting) {
  ConnectionDialog w;
  w.show();
  {
    // Take the table away behind the module's back.
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    db.exec(QStringLiteral("DROP TABLE conn"));
  }
  fillDeadServer(w);
  gravar(w);
  testar(w);
  EXPECT_EQ(ui.errors.size(), 2u);
  EXPECT_TRUE(ui.messages.empty()) << "no connection was tried";
  EXPECT_TRUE(w.isVisible());
}

// Needs the private MariaDB server.
TEST_F(FormBdTest, TestarAgainstALiveServerSaysSucesso) {
  testsupport::TestDatabase db;
  const auto& p = db.params();
  ConnectionDialog w;
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  testar(w);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Sucesso");
  EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Information);
  EXPECT_TRUE(w.isVisible());
  expectStored(p.host, QString::number(p.port), db.name(), "loja.com", p.user, p.password);
}

// Needs the private MariaDB server.
TEST_F(FormBdTest, GravarAgainstALiveServerClosesWithOk) {
  testsupport::TestDatabase db;
  const auto& p = db.params();
  ConnectionDialog w;
  w.show();
  fill(w, p.host, QString::number(p.port), db.name(), QStringLiteral("loja.com"), p.user, p.password);
  gravar(w);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(FormBdTest, Screenshots) {
  module->localSettings().saveConnection([](ConnectionSettings& c) {
    c.server = QStringLiteral("192.168.0.10");
    c.port = QStringLiteral("3306");
    c.database = QStringLiteral("pedidos");
    c.domain = QStringLiteral("minhaloja.com.br");
    c.username = QStringLiteral("loja");
    c.password = QStringLiteral("segredo");
    return true;
  });
  for (auto [color, name] : {std::pair{kDefaultColor, "form_bd_default"}, {0x00F0FBFFu, "form_bd_light"}}) {
    module->localSettings().setColor(color);
    ConnectionDialog w;
    w.show();
    EXPECT_TRUE(testsupport::saveScreenshot(&w, QString::fromLatin1(name)));
  }
}

}  // namespace
