#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <exception>

#include "build_config.h"
#include "common/error.h"
#include "platform/autostart.h"
#include "platform/sibling_program.h"
#include "platform/single_instance.h"
#include "service/log_line.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "settings/server_certificate_trust.h"
#include "ui/appearance_dialog.h"
#include "ui/clickable_picture.h"
#include "ui/connection_dialog.h"
#include "ui/picture_box.h"
#include "ui/print_settings_dialog.h"
#include "ui/prompts.h"
#include "ui/technician_code_dialog.h"
#include "ui/window_colors.h"

// The pictures live in a static library: its resources must be registered by hand.
static void initPictureResources() { Q_INIT_RESOURCE(resources); }

namespace impresso {

namespace {

const QString kLogoFile = QStringLiteral("applogo.png");

// The client area below the menu.
constexpr int kClientWidth = 631;
constexpr int kClientHeight = 427;

QFont pixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

QFrame* addPanel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::NoFrame);
  panel->setGeometry(geometry);
  return panel;
}

QAction* addMenuAction(QMenu* menu, const char* name, const QString& text) {
  QAction* action = menu->addAction(text);
  action->setObjectName(QLatin1String(name));
  return action;
}

// The switch pictures are 5:3, shown at 45 x 27.
ClickablePicture* addSwitch(QWidget* parent, const char* name, const QString& picture) {
  auto* button = new ClickablePicture(parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(0, 4, 45, 27);
  button->setPixmap(QPixmap(picture));
  return button;
}

}  // namespace

QIcon MainWindow::builtInIcon() {
  initPictureResources();
  return QIcon(QStringLiteral(":/impresso/impresso.png"));
}

MainWindow::MainWindow(LocalSettings& settings, ServiceRunner& runner, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_runner(runner) {
  initPictureResources();
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Serviço de impressão"));
  // System menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(pixelFont(QStringLiteral("Tahoma"), 11));

  createMenu();
  createClientArea();
  applyWindowColor(this, kDefaultColor);
  connectCommands();
  connectRunner();
  updateStatus();

  adjustSize();
  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  if (!acquireInstanceLock()) {
    ui::showMessage(this, QStringLiteral("O sistema de impressão já está aberto."));
    m_terminateRequested = true;
  }
}

MainWindow::~MainWindow() = default;

void MainWindow::createMenu() {
  QMenu* service = menuBar()->addMenu(QStringLiteral("Serviço"));
  m_startAction = addMenuAction(service, "startAction", QStringLiteral("Iniciar"));
  m_stopAction = addMenuAction(service, "stopAction", QStringLiteral("Parar"));
  QMenu* settings = menuBar()->addMenu(QStringLiteral("Configurações"));
  m_appearanceAction = addMenuAction(settings, "appearanceAction", QStringLiteral("Personalizar"));
  m_printSettingsAction = addMenuAction(settings, "printSettingsAction", QStringLiteral("Impressão"));
  m_connectionAction = addMenuAction(settings, "connectionAction", QStringLiteral("Domínio"));
  settings->addSeparator();
  m_autostartAction = addMenuAction(settings, "autostartAction", QStringLiteral("Iniciar com a sessão"));
  m_autostartAction->setCheckable(true);
  m_autostartAction->setChecked(autostart::isEnabled());
}

void MainWindow::createClientArea() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);

  addPanel(client, "topBar", QRect(0, 0, kClientWidth, 41));

  m_logo = new PictureBox(client);
  m_logo->setObjectName(QStringLiteral("logo"));
  m_logo->setGeometry(56, 83, 210, 209);
  m_logo->setImage(QImage(QStringLiteral(":/impresso/logo.png")));

  // The log on the right, between the top bar and the bottom bar, with a margin strip beside it.
  QFrame* logPanel =
      addPanel(client, "logPanel", QRect(kClientWidth - 308, 41, 308, kClientHeight - 41 - 35));
  m_log = new QPlainTextEdit(logPanel);
  m_log->setObjectName(QStringLiteral("log"));
  m_log->setReadOnly(true);
  m_log->setGeometry(0, 0, 308 - 16, logPanel->height());
  m_log->setFont(pixelFont(QStringLiteral("Arial"), 12));
  m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette logPalette = m_log->palette();
  logPalette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
  m_log->setPalette(logPalette);
  addPanel(logPanel, "logMargin", QRect(308 - 16, 0, 16, logPanel->height()));
  m_log->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_log, &QWidget::customContextMenuRequested, this, &MainWindow::showLogMenu);

  // The configured printers' states, below the logo.
  m_printerStates = new QLabel(client);
  m_printerStates->setObjectName(QStringLiteral("printerStates"));
  m_printerStates->setGeometry(8, 300, kClientWidth - 308 - 16, 80);
  m_printerStates->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_printerStates->setFont(pixelFont(QStringLiteral("Arial"), 12));
  m_printerStates->setTextFormat(Qt::PlainText);

  // The bottom bar: the licensed domain on the left, the status and the switch on the right.
  m_licenseBar = new QLabel(QStringLiteral("Nome do dominio"), client);
  m_licenseBar->setObjectName(QStringLiteral("licenseBar"));
  m_licenseBar->setGeometry(0, kClientHeight - 35, kClientWidth, 35);
  m_licenseBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_licenseBar->setFont(pixelFont(QStringLiteral("Arial"), 13));

  QFrame* switchPanel = addPanel(m_licenseBar, "switchPanel", QRect(kClientWidth - 47, 0, 47, 35));
  m_status = new QLabel(m_licenseBar);
  m_status->setObjectName(QStringLiteral("status"));
  m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_status->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
  m_status->setContentsMargins(0, 0, 6, 0);
  // As wide as its longest text in the font found: Tahoma's stand-ins are wider, and a cut
  // "SEM CONFIGURAÇÃO" reads "EM CONFIGURAÇÃO".
  int statusWidth = 125;
  for (const QString& text : {QStringLiteral("SEM CONFIGURAÇÃO"), QStringLiteral("BUSCANDO PEDIDO")})
    statusWidth = std::max(statusWidth, m_status->fontMetrics().horizontalAdvance(text) + 6 + 4);
  m_status->setGeometry(kClientWidth - 47 - statusWidth, 0, statusWidth, 35);

  m_onSwitch = addSwitch(switchPanel, "onSwitch", QStringLiteral(":/impresso/on.png"));
  m_onSwitch->hide();
  m_offSwitch = addSwitch(switchPanel, "offSwitch", QStringLiteral(":/impresso/off.png"));
}

void MainWindow::connectCommands() {
  const auto wire = [this](auto* sender, auto signal, void (MainWindow::*command)()) {
    connect(sender, signal, this, [this, command] { guarded([this, command] { (this->*command)(); }); });
  };
  wire(m_startAction, &QAction::triggered, &MainWindow::startFromMenu);
  wire(m_stopAction, &QAction::triggered, &MainWindow::stopFromMenu);
  wire(m_appearanceAction, &QAction::triggered, &MainWindow::openAppearanceSettings);
  wire(m_printSettingsAction, &QAction::triggered, &MainWindow::openPrintSettings);
  wire(m_connectionAction, &QAction::triggered, &MainWindow::openConnectionSettings);
  wire(m_autostartAction, &QAction::triggered, &MainWindow::toggleAutostart);
  wire(m_onSwitch, &ClickablePicture::clicked, &MainWindow::stopFromSwitch);
  wire(m_offSwitch, &ClickablePicture::clicked, &MainWindow::startFromSwitch);
}

bool MainWindow::acquireInstanceLock() {
  m_instanceLock = std::make_unique<SingleInstanceLock>(QStringLiteral("Impresso"));
  return m_instanceLock->tryLock();
}

void MainWindow::guarded(const std::function<void()>& action) { ui::guarded(this, action); }

void MainWindow::appendLog(const QString& line) { m_log->appendPlainText(line); }

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (event->spontaneous() || m_terminateRequested) return;
  guarded([this] { applyStoredSettings(false); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!m_runner.isOff()) {
    if (m_closeWhenOff ||
        !ui::askYesNo(this, QStringLiteral("O serviço de impressão está ligado. Parar e fechar?"))) {
      event->ignore();
      return;
    }
    m_runner.stop();
    // A running cycle still prints and logs: the window closes once it has ended.
    if (!m_runner.isOff()) {
      m_closeWhenOff = true;
      event->ignore();
      return;
    }
  }
  event->accept();
}

void MainWindow::applyStoredSettings(bool userAsked) {
  const ConnectionSettings connection = m_settings.connection();
  setLicenseText(connection.domain);
  if (m_runner.isOff())
    startService(userAsked ? ServiceRunner::StartKind::Asked : ServiceRunner::StartKind::Automatic);
  applyColor();
  applyLogo();
}

void MainWindow::setLicenseText(const QString& domain) {
  const QString text = QStringLiteral(" Licenciado para: ") + domain;
  // The status text and the switch sit on the right of the same bar.
  const int room = m_status->geometry().left() - 8;
  m_licenseBar->setText(m_licenseBar->fontMetrics().elidedText(text, Qt::ElideRight, room));
  m_licenseBar->setToolTip(domain);
}

void MainWindow::applyColor() { applyWindowColor(this, m_settings.color()); }

void MainWindow::applyLogo() {
  const QString logo = m_settings.logo();
  if (logo.isEmpty()) return;
  base64ToFile(logo, kLogoFile);
  m_logo->loadFromFile(kLogoFile);
}

void MainWindow::connectRunner() {
  connect(&m_runner, &ServiceRunner::logLine, this, &MainWindow::appendLog);
  connect(&m_runner, &ServiceRunner::stateChanged, this, &MainWindow::onStateChanged);
  connect(&m_runner, &ServiceRunner::cycleRunningChanged, this, &MainWindow::updateStatus);
  connect(&m_runner, &ServiceRunner::printerStatesRead, this, &MainWindow::showPrinterStates);
  connect(&m_runner, &ServiceRunner::startFailed, this, &MainWindow::onStartFailed);
  connect(&m_runner, &ServiceRunner::certificateFirstSeen, this, [this](const QString& fingerprint) {
    // Settings that cannot be written now: the next start's first session stores it.
    guarded([&] { trustFirstCertificate(m_settings, fingerprint); });
  });
  // Signals keep their order: the order's line is the log's last one when this comes.
  connect(&m_runner, &ServiceRunner::orderPrinted, this, [this](const QString& orderId, const QString& code) {
    m_printedOrders.insert(m_log->blockCount() - 1, {orderId, code});
  });
  connect(&m_runner, &ServiceRunner::orderWaits, this, [this](const QString& orderId, const QString& code) {
    const int line = m_log->blockCount() - 1;
    m_waitingOrders.insert(line, {orderId, code});
    markWaitingLine(line);
  });
}

void MainWindow::onStateChanged(ServiceRunner::State state) {
  if (state == ServiceRunner::State::Off) {
    m_printerStates->clear();
    if (std::exchange(m_closeWhenOff, false)) {
      updateStatus();
      close();
      return;
    }
  }
  updateStatus();
}

void MainWindow::onStartFailed(const QString& error) { ui::reportError(this, error); }

void MainWindow::showPrinterStates(const std::vector<PrintService::PrinterReport>& printers) {
  static const QString slotNames[] = {QStringLiteral("Impressão 1"), QStringLiteral("Impressão 2"),
                                      QStringLiteral("Impressora Totem")};
  QStringList lines;
  for (const PrintService::PrinterReport& p : printers)
    lines << QStringLiteral("%1 (%2): %3").arg(slotNames[int(p.slot)], p.printer, p.state);
  m_printerStates->setText(lines.join(u'\n'));
}

void MainWindow::showLogMenu(const QPoint& position) {
  const int line = m_log->cursorForPosition(position).blockNumber();
  std::unique_ptr<QMenu> menu(m_log->createStandardContextMenu(position));
  // Carried out by the running service: asked while it is off, they would run at some later start,
  // maybe against another database.
  const bool on = !m_runner.isOff();
  const auto printed = m_printedOrders.constFind(line);
  if (printed != m_printedOrders.cend()) {
    const PrintedOrder order = *printed;
    menu->addSeparator();
    QAction* reprint = menu->addAction(QStringLiteral("Reimprimir pedido %1").arg(order.code));
    reprint->setObjectName(QStringLiteral("reprintAction"));
    reprint->setEnabled(on);
    connect(reprint, &QAction::triggered, this, [this, order] {
      appendLog(
          stampedLogLine(QStringLiteral("Pedido %1: reimpressão pedida").arg(order.code), m_runner.now()));
      m_runner.requestReprint(order.id, order.code);
    });
  }
  const auto waiting = m_waitingOrders.constFind(line);
  if (waiting != m_waitingOrders.cend()) {
    const PrintedOrder order = *waiting;
    menu->addSeparator();
    QAction* resume = menu->addAction(QStringLiteral("Reimprimir pedido %1").arg(order.code));
    resume->setObjectName(QStringLiteral("resumeAction"));
    resume->setEnabled(on);
    connect(resume, &QAction::triggered, this,
            [this, order] { m_runner.requestResume(order.id, order.code); });
    QAction* mark = menu->addAction(QStringLiteral("Marcar pedido %1 como impresso").arg(order.code));
    mark->setObjectName(QStringLiteral("markWithoutPrintingAction"));
    mark->setEnabled(on);
    connect(mark, &QAction::triggered, this,
            [this, order] { m_runner.requestMarkWithoutPrinting(order.id, order.code); });
  }
  m_logMenu = menu.release();
  m_logMenu->setAttribute(Qt::WA_DeleteOnClose);
  m_logMenu->popup(m_log->viewport()->mapToGlobal(position));
}

void MainWindow::markWaitingLine(int line) {
  // An extra selection marks the line without changing the log's text or the lines after it.
  QTextEdit::ExtraSelection mark;
  mark.cursor = QTextCursor(m_log->document()->findBlockByNumber(line));
  mark.format.setBackground(QColor(255, 221, 221));
  mark.format.setProperty(QTextFormat::FullWidthSelection, true);
  QList<QTextEdit::ExtraSelection> marks = m_log->extraSelections();
  marks << mark;
  m_log->setExtraSelections(marks);
}

void MainWindow::updateStatus() {
  using State = ServiceRunner::State;
  const State state = m_runner.state();
  // The menu as the switch: Iniciar only when off, Parar whenever on and not stopping yet.
  m_startAction->setEnabled(state == State::Off);
  m_stopAction->setEnabled(state != State::Off && state != State::Stopping);
  const bool on = m_runner.isStarted();
  m_onSwitch->setEnabled(on);
  m_onSwitch->setVisible(on);
  m_offSwitch->setEnabled(state == State::Off);
  m_offSwitch->setVisible(!on);
  const bool cycle = m_runner.isCycleRunning();
  switch (state) {
    case State::Off:
      m_status->setText(m_noConnection ? QStringLiteral("SEM CONFIGURAÇÃO") : QStringLiteral("OFFLINE"));
      break;
    case State::Connecting:
      m_status->setText(QStringLiteral("CONECTANDO…"));
      break;
    case State::NoConnection:
      m_status->setText(cycle ? QStringLiteral("CONECTANDO…") : QStringLiteral("SEM CONEXÃO"));
      break;
    case State::Online:
      m_status->setText(cycle ? QStringLiteral("BUSCANDO PEDIDO") : QStringLiteral("ONLINE"));
      break;
    case State::Failing:
      m_status->setText(QStringLiteral("COM FALHA"));
      break;
    case State::Stopping:
      m_status->setText(QStringLiteral("PARANDO…"));
      break;
  }
}

void MainWindow::startService(ServiceRunner::StartKind kind) {
  const ConnectionSettings connection = m_settings.connection();
  // Without a stored connection the client would try a local socket and answer in its own words.
  m_noConnection = connection.id == 0;
  if (m_noConnection) {
    appendLog(stampedLogLine(QStringLiteral("Nenhuma conexão configurada: Configurações > Domínio"),
                             m_runner.now()));
    updateStatus();
    return;
  }
  m_runner.start(connection, kind);
}

void MainWindow::startFromSwitch() {
  if (m_runner.isOff()) startService(ServiceRunner::StartKind::Asked);
}

void MainWindow::startFromMenu() { startFromSwitch(); }

// A running cycle ends at its next order or wait: PARANDO… until then, off within a moment.
void MainWindow::stopFromSwitch() { m_runner.stop(); }

void MainWindow::stopFromMenu() { m_runner.stop(); }

bool MainWindow::refusedUnlessOff() {
  // Connecting counts as on: the worker may be in the middle of a connect.
  if (m_runner.isOff()) return false;
  ui::showMessage(this, QStringLiteral("Pare o serviço antes de prosseguir"));
  return true;
}

void MainWindow::openPrintSettings() {
  if (refusedUnlessOff()) return;
  PrintSettingsDialog::edit(this, m_settings.color());
  // The first set-up's last step: the connection stored before it now has a store to serve.
  if (std::exchange(m_startAfterPrintSettings, false) && PrintSettings::load().storeId > 0)
    applyStoredSettings(true);
}

void MainWindow::openAppearanceSettings() {
  std::exception_ptr failure;
  try {
    if (!refusedUnlessOff() && TechnicianCodeDialog::confirm(this, TechnicianCodeDialog::CodeKind::Appearance,
                                                             [this] { return m_settings.color(); }))
      AppearanceDialog::edit(this, m_settings);
  } catch (...) {
    failure = std::current_exception();
  }
  // Colour and logo are applied again in every case.
  applyColor();
  applyLogo();
  if (failure) std::rethrow_exception(failure);
}

void MainWindow::openConnectionSettings() {
  if (refusedUnlessOff()) return;
  if (!TechnicianCodeDialog::confirm(this, TechnicianCodeDialog::CodeKind::Connection,
                                     [this] { return m_settings.color(); }))
    return;
  // Guarded: the owner may take the window with it while the modal loop runs.
  QPointer<ConnectionDialog> dialog = new ConnectionDialog(m_settings, m_runner, this);
  const auto release = qScopeGuard([&dialog] { delete dialog.data(); });
  dialog->exec();
  // Without a store id the service would only fail: it starts once "Impressão" has set one.
  m_startAfterPrintSettings = dialog && dialog->storeIdMissing();
  if (m_startAfterPrintSettings) {
    setLicenseText(m_settings.connection().domain);
    return;
  }
  applyStoredSettings(true);
}

void MainWindow::toggleAutostart() {
  const bool wanted = m_autostartAction->isChecked();
  // The mark shows what the session will do, also when the change failed.
  const auto showStored = qScopeGuard([this] { m_autostartAction->setChecked(autostart::isEnabled()); });
  // The session starts the program where it works now: the store folder it was started in. The
  // command people type, where it is installed beside this service program.
  const QString command = siblingProgramPath(build::kCommandFromService);
  if (wanted)
    autostart::enable(command.isEmpty() ? QCoreApplication::applicationFilePath() : command,
                      QDir::currentPath());
  else
    autostart::disable();
}

}  // namespace impresso
