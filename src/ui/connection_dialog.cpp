/*
 * Builds the connection window at fixed pixel positions, fills it from the stored connection
 * record, and runs connection tests through the shared ServiceRunner. "Gravar" stores the typed
 * values and then tests what was stored, while "Testar" tests the typed values and stores nothing.
 * A test answers later: startTest records the kind of test and the runner's request id, and
 * onTested drops any answer whose id differs, then re-enables the buttons, shows or hides the
 * certificate panel, and reports. While a test is pending, saveAndConnect, test and reject all
 * check m_pendingTest. The certificate panel sits below the fixed client area and holds the
 * presented fingerprint that acceptNewCertificate pins.
 */
#include "ui/connection_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QWidget>

#include "common/error.h"
#include "service/service_runner.h"
#include "settings/certificate_fingerprint.h"
#include "settings/local_settings.h"
#include "settings/server_certificate_trust.h"
#include "ui/prompts.h"
#include "ui/settings_frame.h"
#include "ui/window_colors.h"

namespace impresso {
namespace {

// Shows each character of a password box as "#".
class HashPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // QLineEdit asks for this hint to get the echo character in Password mode; every other hint
    // goes to the wrapped style unchanged.
    if (hint == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// One style for every password box, living as long as the application (a widget does not own the
// style it is given, and must not outlive it).
QStyle* hashPasswordStyle() {
  // QPointer becomes null if the style is destroyed, so a later call builds a new one rather than
  // returning a dangling pointer.
  static QPointer<QStyle> style;
  if (!style) {
    style = new HashPasswordStyle;
    // Parenting the style to qApp hands its deletion to the application.
    style->setParent(qApp);
  }
  return style;
}

// Every box is 210 by 21; with columns at x 16 and 232, the left column ends at 226, which leaves
// a 6-pixel gap.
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
  // adjustSize fits the label to its text, so callers give only the top-left corner.
  label->adjustSize();
  label->move(left, top);
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, const QColor& color, int left,
                       int width) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  // Buttons sit 3 pixels down and are 46 high inside their 52-high panel; callers that need
  // another shape set the geometry again.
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

// Matches the height given to setupSettingsFrame; the certificate panel starts at this y, just
// outside the normal window.
constexpr int kClientHeight = 228;
constexpr int kCertificatePanelHeight = 122;

// A fingerprint in four lines of eight pairs, to be compared pair by pair.
QString fingerprintLines(const QString& fingerprint) {
  // An empty fingerprint stands for a connection without TLS.
  if (fingerprint.isEmpty()) return QStringLiteral("(sem TLS)");
  const QStringList pairs = fingerprint.split(QLatin1Char(':'));
  QStringList lines;
  // A SHA-256 fingerprint of 32 colon-separated pairs gives i = 0, 8, 16 and 24, so four lines of
  // eight pairs; a shorter list leaves a shorter last line.
  for (qsizetype i = 0; i < pairs.size(); i += 8) lines << pairs.mid(i, 8).join(QLatin1Char(':'));
  return lines.join(QLatin1Char('\n'));
}

QLabel* addFingerprint(QWidget* parent, const char* name, const char* titleName, const QString& title,
                       int left) {
  addLabel(parent, titleName, title, left, 4);
  auto* value = new QLabel(parent);
  value->setObjectName(QLatin1String(name));
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(11);
  value->setFont(font);
  // Selectable so a technician can copy the fingerprint and compare it.
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setGeometry(left, 22, 210, 64);
  value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return value;
}

}  // namespace

// showStoredConnection runs after every widget exists; if it throws, construction fails and no
// window is left to show.
ConnectionDialog::ConnectionDialog(LocalSettings& settings, ServiceRunner& runner, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_runner(runner) {
  setObjectName(QStringLiteral("connectionDialog"));
  setWindowTitle(QStringLiteral("Conexão banco de dados"));
  setupSettingsFrame(this, 454, 228);

  addLabel(this, "serverLabel", QStringLiteral("Server (iP da hospedagem)"), 16, 17);
  m_serverEdit = addEdit(this, "serverEdit", 16, 38);
  addLabel(this, "portLabel", QStringLiteral("Port ( Porta )"), 232, 17);
  m_portEdit = addEdit(this, "portEdit", 232, 38);
  addLabel(this, "databaseLabel", QStringLiteral("Database"), 16, 65);
  m_databaseEdit = addEdit(this, "databaseEdit", 16, 86);
  addLabel(this, "domainLabel", QStringLiteral("Dominio"), 232, 67);
  m_domainEdit = addEdit(this, "domainEdit", 232, 86);
  addLabel(this, "usernameLabel", QStringLiteral("User_Name"), 16, 113);
  m_usernameEdit = addEdit(this, "usernameEdit", 16, 132);
  addLabel(this, "passwordLabel", QStringLiteral("Password"), 232, 113);
  m_passwordEdit = addEdit(this, "passwordEdit", 232, 132);
  // Only this box gets the hash style; the other boxes keep the application style.
  m_passwordEdit->setStyle(hashPasswordStyle());
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  // In the strip between the boxes and the buttons, in the labels' font.
  m_requireTlsCheck = new QCheckBox(QStringLiteral("Conexão segura (TLS) obrigatória"), this);
  m_requireTlsCheck->setObjectName(QStringLiteral("requireTlsCheck"));
  QFont checkFont(QStringLiteral("Arial"));
  checkFont.setPixelSize(12);
  m_requireTlsCheck->setFont(checkFont);
  m_requireTlsCheck->setGeometry(16, 155, 210, 17);
  // A certificate known beforehand (from whoever runs the server), pinned by "Gravar".
  m_knownCertificateEdit = addEdit(this, "knownCertificateEdit", 232, 153);
  // At y 153 and 19 high, the box ends at 172, just above the button panel that starts at 228 − 52
  // − 3 = 173.
  m_knownCertificateEdit->setFixedHeight(19);
  m_knownCertificateEdit->setPlaceholderText(QStringLiteral("Certificado conhecido: SHA256:…"));

  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("buttonPanel"));
  // Bottom-aligned inside the 228-pixel client area with a 3-pixel margin.
  buttons->setGeometry(3, 228 - 52 - 3, 448, 52);
  m_saveButton = addButton(buttons, "saveButton", QStringLiteral("Gravar"), Qt::black, 3, 210);
  m_testButton = addButton(buttons, "testButton", QStringLiteral("Testar"), Qt::blue, 219, 211);

  QWidget* tabOrder[] = {m_serverEdit,      m_portEdit,     m_databaseEdit, m_domainEdit,
                         m_usernameEdit,    m_passwordEdit, m_requireTlsCheck, m_knownCertificateEdit,
                         m_saveButton,      m_testButton};
  // Each widget is chained to the next one, so ten widgets give nine calls; the TLS check box and
  // the known-certificate box come between the password and the buttons.
  for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

  // Below the buttons, shown only when the server presents another certificate.
  m_certificatePanel = new QWidget(this);
  m_certificatePanel->setObjectName(QStringLiteral("certificatePanel"));
  // Placed at y 228, below the fixed client height, so it stays out of view until
  // showCertificateChange makes the window taller.
  m_certificatePanel->setGeometry(0, kClientHeight, 454, kCertificatePanelHeight);
  m_trustedCertificateLabel =
      addFingerprint(m_certificatePanel, "trustedCertificateLabel", "trustedCertificateTitle",
                     QStringLiteral("Certificado guardado"), 16);
  m_presentedCertificateLabel =
      addFingerprint(m_certificatePanel, "presentedCertificateLabel", "presentedCertificateTitle",
                     QStringLiteral("Certificado novo"), 232);
  m_acceptButton = addButton(m_certificatePanel, "acceptCertificateButton",
                                        QStringLiteral("Aceitar o novo certificado"), Qt::black, 16, 426);
  // Replaces addButton's y 3 and height 46 with the panel's own layout.
  m_acceptButton->setGeometry(16, 90, 426, 26);
  connect(m_acceptButton, &QPushButton::clicked, this, [this] { acceptNewCertificate(); });
  m_certificatePanel->hide();

  connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAndConnect(); });
  connect(m_testButton, &QPushButton::clicked, this, [this] { test(); });
  // Every test result from the runner reaches this window; onTested keeps only the one it asked
  // for.
  connect(&m_runner, &ServiceRunner::connectionTested, this, &ConnectionDialog::onTested);

  showStoredConnection();
  applyWindowColor(this, m_settings.color());
}

void ConnectionDialog::showStoredConnection() {
  const ConnectionSettings& connection = m_settings.connection();
  m_portEdit->setText(connection.port);
  m_serverEdit->setText(connection.server);
  m_databaseEdit->setText(connection.database);
  m_usernameEdit->setText(connection.username);
  m_passwordEdit->setText(connection.password);
  m_domainEdit->setText(connection.domain);
  // The known-certificate box starts empty each time, and the stored fingerprint appears only in
  // its tooltip.
  m_requireTlsCheck->setChecked(connection.requireTls);
  m_knownCertificateEdit->clear();
  m_knownCertificateEdit->setToolTip(connection.certificateFingerprint.isEmpty()
                                         ? QStringLiteral("Nenhum certificado guardado")
                                         : QStringLiteral("Certificado guardado: SHA256:") +
                                               connection.certificateFingerprint);
  // setText leaves the cursor at the end, and a value longer than its box would show its end.
  for (QLineEdit* edit :
       {m_serverEdit, m_portEdit, m_databaseEdit, m_domainEdit, m_usernameEdit, m_passwordEdit})
    edit->setCursorPosition(0);
}

ConnectionSettings ConnectionDialog::typedConnection() const {
  // Starting from the stored record carries over the fields that have no box, such as id and the
  // trusted fingerprint.
  ConnectionSettings connection = m_settings.connection();
  // Another server is a first use again: its certificate is trusted at its first session.
  if (connection.server != m_serverEdit->text() || connection.port != m_portEdit->text())
    connection.certificateFingerprint.clear();
  connection.port = m_portEdit->text();
  connection.server = m_serverEdit->text();
  connection.database = m_databaseEdit->text();
  connection.username = m_usernameEdit->text();
  connection.password = m_passwordEdit->text();
  connection.domain = m_domainEdit->text();
  connection.requireTls = m_requireTlsCheck->isChecked();
  // Blank or whitespace-only input keeps the fingerprint decided above.
  const QString known = m_knownCertificateEdit->text().trimmed();
  if (!known.isEmpty()) {
    const std::optional<QString> fingerprint = parseCertificateFingerprint(known);
    if (!fingerprint)
      throw Error(QStringLiteral("O certificado conhecido deve ser SHA256: seguido da impressão digital "
                                 "SHA-256 (64 dígitos hexadecimais)"));
    connection.certificateFingerprint = *fingerprint;
    // A typed certificate turns TLS on even when the check box is clear.
    connection.requireTls = true;
  }
  return connection;
}

void ConnectionDialog::storeConnection() {
  const ConnectionSettings typed = typedConnection();
  // Everything typed replaces the record, but the id comes from the record being saved, not from
  // the typed copy.
  m_settings.saveConnection([&typed](ConnectionSettings& connection) {
    const qint32 id = connection.id;
    connection = typed;
    connection.id = id;
    return true;
  });
}

void ConnectionDialog::startTest(AfterTest after) {
  // The pending state is set before the request goes out, and the returned id is what onTested
  // matches; Accept tests the record storeConnection just wrote, while Report tests the boxes.
  m_pendingTest = after;
  showBusy(true);
  m_pendingRequest =
      m_runner.testConnection(after == AfterTest::Accept ? m_settings.connection() : typedConnection());
}

void ConnectionDialog::onTested(const ConnectionTestResult& result) {
  // Another window's test, or one this window gave up: its answer is not about these boxes.
  if (!m_pendingTest || result.requestId != m_pendingRequest) return;
  // Clearing the pending state before any message box makes the window idle while the box is open,
  // so the buttons and reject work normally.
  const AfterTest after = *std::exchange(m_pendingTest, std::nullopt);
  showBusy(false);
  // Only what the last attempt saw may be accepted.
  if (result.certificateChanged)
    showCertificateChange(result.trustedCertificate, result.presentedCertificate);
  else
    hideCertificateChange();
  // An error leaves the window open in both modes, with the certificate panel already updated.
  if (!result.error.isEmpty()) {
    ui::showMessage(this, QStringLiteral("Erro de comunicaçao\r\n\r\nErro: ") + result.error,
                    ui::MessageKind::Error);
    return;
  }
  // A first set-up, in the README's order: the connection is proved, the store id comes next.
  const QString storeIdMissing = QStringLiteral("Conexão OK. Falta o código da loja: Configurações > Impressão");
  if (after == AfterTest::Accept) {
    // A failure to trust the first certificate is reported through ui::guarded, and the window
    // still closes with accept below.
    ui::guarded(this, [this, &result] { trustFirstCertificate(m_settings, result.firstCertificate); });
    // Kept for storeIdMissing(), which the caller reads after the window has closed.
    m_storeIdMissing = result.storeIdMissing;
    if (m_storeIdMissing) ui::showMessage(this, storeIdMissing);
    accept();
    return;
  }
  // "Testar" stores nothing: the certificate is trusted at the first session of what "Gravar" stores.
  ui::showMessage(this, result.storeIdMissing ? storeIdMissing
                                              : QStringLiteral("Sucesso\r\n\r\nLoja: ") + result.storeName);
}

void ConnectionDialog::showBusy(bool busy) {
  m_saveButton->setEnabled(!busy);
  m_testButton->setEnabled(!busy);
  // The button's text shows progress while both buttons are disabled.
  m_testButton->setText(busy ? QStringLiteral("Testando…") : QStringLiteral("Testar"));
  if (busy)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void ConnectionDialog::reject() {
  // The question comes up only while a test is pending; "no" keeps the window open and the test
  // running.
  if (m_pendingTest &&
      !ui::askYesNo(this, QStringLiteral("O teste da conexão ainda não terminou. Fechar mesmo assim?")))
    return;
  if (m_pendingTest) m_runner.cancelConnectionTest();
  m_pendingTest.reset();
  // Once the id is reset to 0 and the pending state is cleared, a late answer fails the check in
  // onTested.
  m_pendingRequest = 0;
  QDialog::reject();
}

void ConnectionDialog::saveAndConnect() {
  // Ignored while a test runs; the disabled buttons do not cover direct calls.
  if (m_pendingTest) return;
  // A failure to store is not a connection failure: it goes to the standard error box and no
  // connection is tried.
  ui::guarded(this, [this] {
    // When typedConnection throws inside storeConnection, nothing is stored and no test starts.
    storeConnection();
    startTest(AfterTest::Accept);
  });
}

void ConnectionDialog::test() {
  if (m_pendingTest) return;
  ui::guarded(this, [this] { startTest(AfterTest::Report); });
}

void ConnectionDialog::showCertificateChange(const QString& trusted, const QString& presented) {
  m_presentedCertificate = presented;
  m_trustedCertificateLabel->setText(fingerprintLines(trusted));
  m_presentedCertificateLabel->setText(fingerprintLines(presented));
  // "No TLS" is never accepted in place of a certificate.
  m_acceptButton->setEnabled(!presented.isEmpty());
  m_certificatePanel->show();
  // 228 + 122 = 350 pixels, which uncovers the panel.
  setFixedSize(454, kClientHeight + kCertificatePanelHeight);
}

void ConnectionDialog::hideCertificateChange() {
  m_certificatePanel->hide();
  m_presentedCertificate.clear();
  // Back to 228, which hides the panel area again.
  setFixedSize(454, kClientHeight);
}

void ConnectionDialog::acceptNewCertificate() {
  ui::guarded(this, [this] {
    // Exactly the certificate shown: should the server change it again, the next connection says so.
    trustCertificate(m_settings, m_presentedCertificate);
    m_requireTlsCheck->setChecked(true);
    hideCertificateChange();
    ui::showMessage(this, QStringLiteral("Novo certificado aceito"));
  });
}

}  // namespace impresso
