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
#include <QThread>
#include <exception>

#include "common/error.h"
#include "platform/autostart.h"
#include "platform/single_instance.h"
#include "service/log_line.h"
#include "service/print_service.h"
#include "service/service_controller.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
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

// 0: the service's own interval.
int& controllerIntervalOverride() {
  static int ms = 0;
  return ms;
}

std::function<QDateTime()>& clockOverride() {
  static std::function<QDateTime()> clock;
  return clock;
}

QDateTime localNow() { return clockOverride() ? clockOverride()() : QDateTime::currentDateTime(); }

PrintService& requirePrintService() {
  PrintService* service = printService();
  if (!service) throw Error(QStringLiteral("O módulo de dados não está disponível"));
  return *service;
}

quint32 configuredColor() { return printService() ? printService()->localSettings().color() : kDefaultColor; }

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

void MainWindow::setControllerInterval(int ms) { controllerIntervalOverride() = ms; }
void MainWindow::setClock(std::function<QDateTime()> clock) { clockOverride() = std::move(clock); }

QIcon MainWindow::builtInIcon() {
  initPictureResources();
  return QIcon(QStringLiteral(":/impresso/impresso.png"));
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_statusRecorder(QDir::current().filePath(QString::fromLatin1(kStatusFileName)), {},
               [this](const QString& text) { appendLog(stampedLogLine(text, localNow())); }) {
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

  adjustSize();
  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  if (!acquireInstanceLock()) {
    ui::showMessage(this, QStringLiteral("O sistema de impressão já está aberto."));
    m_terminateRequested = true;
  }
}

MainWindow::~MainWindow() {
  // The service is not stopped first, so no stop line is written.
  m_instanceLock.reset();
  m_controller.reset();
}

void MainWindow::createMenu() {
  QMenu* service = menuBar()->addMenu(QStringLiteral("Serviço"));
  m_startAction = addMenuAction(service, "startAction", QStringLiteral("Iniciar"));
  m_startAction->setEnabled(false);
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
  m_status->setGeometry(kClientWidth - 47 - 125, 0, 125, 35);
  m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_status->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
  m_status->setContentsMargins(0, 0, 6, 0);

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

void MainWindow::processPendingEvents() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool MainWindow::anyCycleRunning() const { return m_cycleRunning.load() || ServiceController::isBusy(); }

void MainWindow::appendLog(const QString& line) { m_log->appendPlainText(line); }

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (event->spontaneous() || m_terminateRequested) return;
  guarded([this] { applyStoredSettings(false); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_serviceOn || m_userStartPending) {
    if (m_closeAfterCycle ||
        !ui::askYesNo(this, QStringLiteral("O serviço de impressão está ligado. Parar e fechar?"))) {
      event->ignore();
      return;
    }
    // The running cycle still uses the controller and the window: stop and close when it ends.
    if (anyCycleRunning()) {
      m_closeAfterCycle = true;
      event->ignore();
      return;
    }
    stopService();
  } else if (anyCycleRunning()) {
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::applyStoredSettings(bool userAsked) {
  ConnectionSettings& connection = requirePrintService().localSettings().connection();
  setLicenseText(connection.domain);
  if (connection.id > 0 && !m_serviceOn && !m_userStartPending && !anyCycleRunning()) startService(userAsked);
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

void MainWindow::applyColor() { applyWindowColor(this, requirePrintService().localSettings().color()); }

void MainWindow::applyLogo() {
  const QString logo = requirePrintService().localSettings().logo();
  if (logo.isEmpty()) return;
  base64ToFile(logo, kLogoFile);
  m_logo->loadFromFile(kLogoFile);
}

ServiceController* MainWindow::controller() {
  if (m_controller) return m_controller.get();

  const int interval =
      controllerIntervalOverride() > 0 ? controllerIntervalOverride() : ServiceController::kIntervalMs;
  m_controller = std::make_unique<ServiceController>(this, interval);
  // The busy handler is told false and the cycle work runs on the worker: whatever they do to the
  // window is queued to the UI thread, where it runs in the worker's order.
  m_controller
      ->setBusyHandler([this](bool running) {
        m_cycleRunning.store(running);
        if (QThread::currentThread() == thread())
          updateStatus();
        else
          QMetaObject::invokeMethod(
              this, [this] { onCycleEnded(); }, Qt::QueuedConnection);
      })
      ->setStartStopHandler([this](bool started) {
        m_serviceOn = started;
        started ? m_statusRecorder.serviceStarted() : m_statusRecorder.serviceStopped();
        appendLog(startStopLogLine(started, localNow()));
        updateStatus();
      })
      ->setCycleWork([this] {
        const auto log = [this](const QString& text) {
          QMetaObject::invokeMethod(
              this, [this, text] { appendLog(text); }, Qt::QueuedConnection);
        };
        const auto post = [this](PrintService::TickReport report) {
          QMetaObject::invokeMethod(
              this, [this, report = std::move(report)] { onTickReport(report); }, Qt::QueuedConnection);
        };
        requirePrintService().runTick(log, post, m_connectOnly.exchange(false));
      });
  requirePrintService().setPrintedHandler([this](const QString& orderId, const QString& code) {
    // Queued after the order's line: that line is the log's last one when this runs.
    QMetaObject::invokeMethod(
        this,
        [this, orderId, code] {
          m_printedOrders.insert(m_log->blockCount() - 1, {orderId, code});
          m_statusRecorder.orderPrinted();
        },
        Qt::QueuedConnection);
  });
  return m_controller.get();
}

void MainWindow::onTickReport(const PrintService::TickReport& report) {
  m_lastReport = report;
  if (m_serviceOn) m_statusRecorder.tickReported(report);
  if (!report.connectError.isEmpty())
    m_connection = Connection::Down;
  else if (report.connected)
    m_connection = Connection::Up;
  else if (m_connection == Connection::Up)
    m_connection = Connection::Down;  // lost during the cycle
  if (m_serviceOn && report.printersRead) showPrinterStates(report.printers);
  updateStatus();
}

void MainWindow::onCycleEnded() {
  const std::optional<PrintService::TickReport> report = std::exchange(m_lastReport, std::nullopt);
  if (m_serviceOn) m_statusRecorder.cycleEnded();
  if (m_closeAfterCycle) {
    stopService();
    m_closeAfterCycle = false;
    close();
    return;
  }
  // Jobs still in CUPS at the end of the cycle: their orders are marked a moment later, not a
  // whole interval later.
  if (report && report->jobsWaiting && m_controller && m_serviceOn)
    m_controller->scheduleNextTick(ServiceController::kFollowUpMs);
  if (m_userStartPending && report) {
    m_userStartPending = false;
    if (report->connected) {
      controller()->start();
      controller()->onTick();  // the first cycle at once
    } else {
      releaseController();
      // Off again, and every way to start it again open.
      if (m_startedFromMenu) {
        m_startAction->setEnabled(true);
        m_stopAction->setEnabled(false);
      }
      updateStatus();
      ui::reportError(this, report->connectError);
      return;
    }
  }
  updateStatus();
}

void MainWindow::showPrinterStates(const std::vector<PrintService::PrinterReport>& printers) {
  static const QString slotNames[] = {QStringLiteral("Impressão 1"), QStringLiteral("Impressão 2"),
                                      QStringLiteral("Impressora Totem")};
  QStringList lines;
  for (const PrintService::PrinterReport& p : printers)
    lines << QStringLiteral("%1 (%2): %3").arg(slotNames[int(p.slot)], p.printer, p.state);
  m_printerStates->setText(lines.join(u'\n'));
  for (const QString& change : m_printerStateLog.linesFor(printers)) appendLog(stampedLogLine(change, localNow()));
}

void MainWindow::showLogMenu(const QPoint& position) {
  const int line = m_log->cursorForPosition(position).blockNumber();
  std::unique_ptr<QMenu> menu(m_log->createStandardContextMenu(position));
  const auto printed = m_printedOrders.constFind(line);
  if (printed != m_printedOrders.cend()) {
    const PrintedOrder order = *printed;
    menu->addSeparator();
    QAction* reprint = menu->addAction(QStringLiteral("Reimprimir pedido %1").arg(order.code));
    reprint->setObjectName(QStringLiteral("reprintAction"));
    connect(reprint, &QAction::triggered, this, [this, order] {
      requirePrintService().requestReprint(order.id, order.code);
      appendLog(stampedLogLine(QStringLiteral("Pedido %1: reimpressão pedida").arg(order.code), localNow()));
      // Done by the next tick; at once when the service is on and idle.
      if (m_controller && m_serviceOn && !anyCycleRunning()) m_controller->onTick();
    });
  }
  m_logMenu = menu.release();
  m_logMenu->setAttribute(Qt::WA_DeleteOnClose);
  m_logMenu->popup(m_log->viewport()->mapToGlobal(position));
}

void MainWindow::updateStatus() {
  const bool on = m_serviceOn;
  m_onSwitch->setEnabled(on);
  m_onSwitch->setVisible(on);
  m_offSwitch->setEnabled(!on);
  m_offSwitch->setVisible(!on);
  if (m_userStartPending || (on && m_connection == Connection::Connecting))
    m_status->setText(QStringLiteral("CONECTANDO…"));
  else if (!on)
    m_status->setText(QStringLiteral("OFFLINE"));
  else if (m_connection == Connection::Down)
    m_status->setText(m_cycleRunning.load() ? QStringLiteral("CONECTANDO…") : QStringLiteral("SEM CONEXÃO"));
  else if (m_cycleRunning.load())
    m_status->setText(QStringLiteral("BUSCANDO PEDIDO"));
  else
    m_status->setText(QStringLiteral("ONLINE"));
  processPendingEvents();
}

void MainWindow::startService(bool userAsked) {
  requirePrintService().resetConnection();
  m_connection = Connection::Connecting;
  if (userAsked) {
    // On once connected (onCycleEnded); a failure is shown and leaves the service off.
    m_userStartPending = true;
    m_connectOnly = true;
    updateStatus();
    controller()->onTick();
    return;
  }
  controller()->start();
  controller()->onTick();  // the first tick at once: it connects, on the worker
}

void MainWindow::stopService() {
  if (!m_controller) return;
  if (m_serviceOn) m_controller->stop();
  releaseController();
  m_userStartPending = false;
  m_connection = Connection::Connecting;
  m_printerStates->clear();
  m_printerStateLog.clear();
  updateStatus();
}

void MainWindow::startFromSwitch() {
  if (anyCycleRunning() || m_serviceOn || m_userStartPending) return;
  m_startedFromMenu = false;
  startService(true);
}

void MainWindow::startFromMenu() {
  // "Iniciar" stays enabled after a stop by "Parar" and a start by the switch; reconnecting then
  // would pull the connection and the settings from under a running cycle.
  if (anyCycleRunning() || m_serviceOn || m_userStartPending) return;
  m_startAction->setEnabled(false);
  m_stopAction->setEnabled(true);
  m_startedFromMenu = true;
  startService(true);
}

void MainWindow::releaseController() {
  try {
    m_controller.reset();
  } catch (...) {
  }
}

void MainWindow::stopFromSwitch() {
  if (!m_controller || anyCycleRunning()) return;
  stopService();
}

void MainWindow::stopFromMenu() {
  if (!m_controller || anyCycleRunning()) return;
  m_startAction->setEnabled(true);
  m_stopAction->setEnabled(false);
  stopService();
}

bool MainWindow::refusedWhileOn() {
  if (!m_serviceOn) return false;
  ui::showMessage(this, QStringLiteral("Pare o serviço antes de prosseguir"));
  return true;
}

void MainWindow::openPrintSettings() {
  if (refusedWhileOn()) return;
  PrintSettingsDialog::edit(this);
}

void MainWindow::openAppearanceSettings() {
  std::exception_ptr failure;
  try {
    if (!refusedWhileOn() &&
        TechnicianCodeDialog::confirm(this, TechnicianCodeDialog::CodeKind::Appearance, configuredColor))
      AppearanceDialog::edit(this);
  } catch (...) {
    failure = std::current_exception();
  }
  // Colour and logo are applied again in every case.
  applyColor();
  applyLogo();
  if (failure) std::rethrow_exception(failure);
}

void MainWindow::openConnectionSettings() {
  if (refusedWhileOn()) return;
  if (!TechnicianCodeDialog::confirm(this, TechnicianCodeDialog::CodeKind::Connection, configuredColor))
    return;
  // Guarded: the owner may take the window with it while the modal loop runs.
  QPointer<ConnectionDialog> dialog = new ConnectionDialog(this);
  const auto release = qScopeGuard([&dialog] { delete dialog.data(); });
  dialog->exec();
  applyStoredSettings(true);
}

void MainWindow::toggleAutostart() {
  const bool wanted = m_autostartAction->isChecked();
  // The mark shows what the session will do, also when the change failed.
  const auto showStored = qScopeGuard([this] { m_autostartAction->setChecked(autostart::isEnabled()); });
  // The session starts the program where it works now: the store folder it was started in.
  if (wanted)
    autostart::enable(QCoreApplication::applicationFilePath(), QDir::currentPath());
  else
    autostart::disable();
}

}  // namespace impresso
