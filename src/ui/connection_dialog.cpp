#include "ui/connection_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QWidget>

#include "common/error.h"
#include "service/print_service.h"
#include "ui/window_colors.h"
#include "ui/settings_frame.h"
#include "ui/prompts.h"
#include "settings/local_settings.h"

namespace impresso {
namespace {

// Shows each character of a password box as "#".
class HashPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// One style for every password box, living as long as the application (a widget does not own the
// style it is given, and must not outlive it).
QStyle* hashPasswordStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new HashPasswordStyle;
    style->setParent(qApp);
  }
  return style;
}

QLineEdit* addEdit(QWidget* parent, const char* name, int left, int top) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(left, top, 210, 21);
  return edit;
}

void addLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  label->setFont(font);
  label->adjustSize();
  label->move(left, top);
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, const QColor& color, int left,
                       int width) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(left, 3, width, 46);
  QFont font(QStringLiteral("Consolas"));
  font.setPixelSize(16);
  button->setFont(font);
  QPalette pal = button->palette();
  pal.setColor(QPalette::ButtonText, color);
  button->setPalette(pal);
  // Enter in a box does not press a button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

ConnectionDialog::ConnectionDialog(QWidget* Aowner) : QDialog(Aowner) {
  setObjectName(QStringLiteral("Form_bd"));
  setWindowTitle(QStringLiteral("Conexão banco de dados"));
  setupSettingsFrame(this, 454, 228);

  addLabel(this, "Label2", QStringLiteral("Server (iP da hospedagem)"), 16, 17);
  Editserver = addEdit(this, "Editserver", 16, 38);
  addLabel(this, "Label7", QStringLiteral("Port ( Porta )"), 232, 17);
  editPort = addEdit(this, "editPort", 232, 38);
  addLabel(this, "Label1", QStringLiteral("Database"), 16, 65);
  Editdatabase = addEdit(this, "Editdatabase", 16, 86);
  addLabel(this, "Label6", QStringLiteral("Dominio"), 232, 67);
  Editdominio = addEdit(this, "Editdominio", 232, 86);
  addLabel(this, "Label3", QStringLiteral("User_Name"), 16, 113);
  Editusername = addEdit(this, "Editusername", 16, 132);
  addLabel(this, "Label4", QStringLiteral("Password"), 232, 113);
  Editpassword = addEdit(this, "Editpassword", 232, 132);
  Editpassword->setStyle(hashPasswordStyle());
  Editpassword->setEchoMode(QLineEdit::Password);

  auto* pnBotton = new QWidget(this);
  pnBotton->setObjectName(QStringLiteral("pnBotton"));
  pnBotton->setGeometry(3, 228 - 52 - 3, 448, 52);
  BitBtn1 = addButton(pnBotton, "BitBtn1", QStringLiteral("Gravar"), Qt::black, 3, 210);
  BitBtn2 = addButton(pnBotton, "BitBtn2", QStringLiteral("Testar"), Qt::blue, 219, 211);

  QWidget* order[] = {Editserver, editPort, Editdatabase, Editdominio, Editusername, Editpassword, BitBtn1, BitBtn2};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

  // FormCreate
  ConnectionSettings& conn = printService()->localSettings().connection();
  editPort->setText(conn.port);
  Editserver->setText(conn.server);
  Editdatabase->setText(conn.database);
  Editusername->setText(conn.username);
  Editpassword->setText(conn.password);
  Editdominio->setText(conn.domain);
  applyWindowColor(this, printService()->localSettings().color());
}

void ConnectionDialog::Save() {
  printService()->localSettings().saveConnection([this](ConnectionSettings& conn) {
    conn.port = editPort->text();
    conn.server = Editserver->text();
    conn.database = Editdatabase->text();
    conn.username = Editusername->text();
    conn.password = Editpassword->text();
    conn.domain = Editdominio->text();
    return true;
  });
}

bool ConnectionDialog::tryConnect() {
  try {
    printService()->connect(false);
    return true;
  } catch (const std::exception& e) {
    ui::showMessage(this, QStringLiteral("Erro de comunicaçao\r\n\r\nErro: ") + errorText(e),
                    ui::MessageKind::Error);
    return false;
  }
}

void ConnectionDialog::BitBtn1Click() {
  // A failure to store is not a connection failure: it goes to the standard error box and no
  // connection is tried.
  ui::guarded(this, [this] {
    Save();
    if (tryConnect()) accept();
  });
}

void ConnectionDialog::BitBtn2Click() {
  ui::guarded(this, [this] {
    Save();
    if (tryConnect()) ui::showMessage(this, QStringLiteral("Sucesso"));
  });
}

}  // namespace impresso
