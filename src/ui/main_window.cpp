#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <exception>

#include "common/error.h"
#include "settings/base64_file.h"
#include "service/print_service.h"
#include "service/service_controller.h"
#include "platform/regional_settings.h"
#include "platform/single_instance.h"
#include "ui/window_colors.h"
#include "ui/connection_dialog.h"
#include "ui/print_settings_dialog.h"
#include "ui/picture_box.h"
#include "ui/prompts.h"
#include "ui/appearance_dialog.h"
#include "ui/technician_code_dialog.h"
#include "settings/local_settings.h"

// The pictures live in a static library: its resources must be registered by hand.
static void initMenuResources() { Q_INIT_RESOURCE(resources); }

namespace impresso {

namespace {

const QString kStartPattern = QStringLiteral("hh-mm-yy hh:mm:ss\" Serviço iniciado");
const QString kStopPattern = QStringLiteral("hh-mm-yy hh:mm:ss\" Serviço Parado");
const QString kLogoFile = QStringLiteral("applogo.png");

int gControllerInterval = 0;

std::function<QDateTime()>& clockSeam() {
  static std::function<QDateTime()> fn;
  return fn;
}

QDateTime localNow() { return clockSeam() ? clockSeam()() : QDateTime::currentDateTime(); }

PrintService& module() {
  PrintService* m = printService();
  if (!m) throw Error(QStringLiteral("O módulo de dados não está disponível"));
  return *m;
}

quint32 moduleColor() { return printService() ? printService()->localSettings().color() : kDefaultColor; }

QFont pixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

QFrame* panel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* p = new QFrame(parent);
  p->setObjectName(QLatin1String(name));
  p->setFrameShape(QFrame::NoFrame);
  p->setGeometry(geometry);
  return p;
}

}  // namespace

ClickablePicture::ClickablePicture(QWidget* parent) : QLabel(parent) {
  setScaledContents(true);
  setCursor(Qt::PointingHandCursor);
}

void ClickablePicture::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FPressed = true;
  QLabel::mousePressEvent(event);
}

void ClickablePicture::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  FPressed = false;
  QLabel::mouseReleaseEvent(event);
  if (click && isEnabled()) emit clicked();
}

void MainWindow::setControllerInterval(int ms) { gControllerInterval = ms; }
void MainWindow::setClock(std::function<QDateTime()> clock) { clockSeam() = std::move(clock); }

QIcon MainWindow::builtInIcon() {
  initMenuResources();
  return QIcon(QStringLiteral(":/impresso/impresso.png"));
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  initMenuResources();
  setObjectName(QStringLiteral("Form_menu"));
  setWindowTitle(QStringLiteral("Serviço de impressão"));
  // System menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(pixelFont(QStringLiteral("Tahoma"), 11));

  QMenu* servico = menuBar()->addMenu(QStringLiteral("Serviço"));
  Iniciar1 = servico->addAction(QStringLiteral("Iniciar"));
  Iniciar1->setObjectName(QStringLiteral("Iniciar1"));
  Iniciar1->setEnabled(false);
  Para1 = servico->addAction(QStringLiteral("Parar"));
  Para1->setObjectName(QStringLiteral("Para1"));
  QMenu* configuracoes = menuBar()->addMenu(QStringLiteral("Configurações"));
  Personalizar1 = configuracoes->addAction(QStringLiteral("Personalizar"));
  Personalizar1->setObjectName(QStringLiteral("Personalizar1"));
  Impresso1 = configuracoes->addAction(QStringLiteral("Impressão"));
  Impresso1->setObjectName(QStringLiteral("Impresso1"));
  Dominio1 = configuracoes->addAction(QStringLiteral("Domínio"));
  Dominio1->setObjectName(QStringLiteral("Dominio1"));

  // The client area: 631 x 427 below the menu.
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(631, 427);
  setCentralWidget(client);

  Panel2 = panel(client, "Panel2", QRect(0, 0, 631, 41));

  Image1 = new PictureBox(client);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(56, 83, 210, 209);
  Image1->setImage(QImage(QStringLiteral(":/impresso/logo.png")));

  Panel1 = panel(client, "Panel1", QRect(631 - 308, 41, 308, 427 - 41 - 35));
  Memo1 = new QPlainTextEdit(Panel1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setGeometry(0, 0, 308 - 16, Panel1->height());
  Memo1->setFont(pixelFont(QStringLiteral("Arial"), 12));
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  {
    QPalette pal = Memo1->palette();
    pal.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    Memo1->setPalette(pal);
  }
  Panel4 = panel(Panel1, "Panel4", QRect(308 - 16, 0, 16, Panel1->height()));

  Panel3 = new QLabel(QStringLiteral("Nome do dominio"), client);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(0, 427 - 35, 631, 35);
  Panel3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Panel3->setFont(pixelFont(QStringLiteral("Arial"), 13));

  Panel5 = panel(Panel3, "Panel5", QRect(631 - 47, 0, 47, 35));
  Panel_status = new QLabel(Panel3);
  Panel_status->setObjectName(QStringLiteral("Panel_status"));
  Panel_status->setGeometry(631 - 47 - 125, 0, 125, 35);
  Panel_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Panel_status->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
  Panel_status->setContentsMargins(0, 0, 6, 0);

  // The switch pictures are 5:3; shown at 45 x 27 in the left part of Panel5.
  Image_on = new ClickablePicture(Panel5);
  Image_on->setObjectName(QStringLiteral("Image_on"));
  Image_on->setGeometry(0, 4, 45, 27);
  Image_on->setPixmap(QPixmap(QStringLiteral(":/impresso/on.png")));
  Image_on->hide();
  Image_off = new ClickablePicture(Panel5);
  Image_off->setObjectName(QStringLiteral("Image_off"));
  Image_off->setGeometry(0, 4, 45, 27);
  Image_off->setPixmap(QPixmap(QStringLiteral(":/impresso/off.png")));

  applyWindowColor(this, kDefaultColor);

  connect(Iniciar1, &QAction::triggered, this, [this] { guarded([this] { Iniciar1Click(); }); });
  connect(Para1, &QAction::triggered, this, [this] { guarded([this] { Para1Click(); }); });
  connect(Personalizar1, &QAction::triggered, this, [this] { guarded([this] { Personalizar1Click(); }); });
  connect(Impresso1, &QAction::triggered, this, [this] { guarded([this] { Impresso1Click(); }); });
  connect(Dominio1, &QAction::triggered, this, [this] { guarded([this] { Dominio1Click(); }); });
  connect(Image_on, &ClickablePicture::clicked, this, [this] { guarded([this] { Image_onClick(); }); });
  connect(Image_off, &ClickablePicture::clicked, this, [this] { guarded([this] { Image_offClick(); }); });

  adjustSize();
  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  // FormCreate
  if (!IsFirstInstance()) {
    ui::showMessage(this, QStringLiteral("O sistema de impressão já está aberto."));
    FTerminate = true;
  }
}

MainWindow::~MainWindow() {
  // FormDestroy: the service is not stopped first, so no stop line is written.
  MutexHandle.reset();
  FController.reset();
}

bool MainWindow::IsFirstInstance() {
  MutexHandle = std::make_unique<SingleInstanceLock>(QStringLiteral("Impresso"));
  return MutexHandle->tryLock();
}

void MainWindow::guarded(const std::function<void()>& action) { ui::guarded(this, action); }

void MainWindow::processPendingEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

bool MainWindow::cycleRunning() const { return FThreadRuning.load() || ServiceController::isBusy(); }

void MainWindow::addLog(const QString& line) { Memo1->appendPlainText(line); }

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (event->spontaneous() || FTerminate) return;
  guarded([this] { FormShow(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // FormClose: the running cycle still uses the controller and the window.
  if (cycleRunning()) {
    event->ignore();
    return;
  }
  event->accept();
}

void MainWindow::FormShow() {
  ConnectionSettings& conn = module().localSettings().connection();
  Panel3->setText(QStringLiteral(" Licenciado para: ") + conn.domain);
  if (conn.id > 0) Image_offClick();
  applyColor();
  applyLogo();
}

void MainWindow::applyColor() { applyWindowColor(this, module().localSettings().color()); }

void MainWindow::applyLogo() {
  const QString logo = module().localSettings().logo();
  if (logo.isEmpty()) return;
  base64ToFile(logo, kLogoFile);
  Image1->loadFromFile(kLogoFile);
}

ServiceController* MainWindow::Controller() {
  // The callbacks keep the paper width of this moment for the controller's whole life.
  const int paperSize = module().printSettings().paperWidth;
  if (!FController) {
    FController = std::make_unique<ServiceController>(this, gControllerInterval > 0 ? gControllerInterval
                                                                         : ServiceController::kIntervalMs);
    // The run callback is told false and the print callback runs on the worker: whatever they do
    // to the window is queued to the UI thread, where it runs in the worker's order.
    FController
        ->setBusyHandler([this](bool running) {
          FThreadRuning.store(running);
          if (QThread::currentThread() == thread())
            UpdateStatus();
          else
            QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection);
        })
        ->setStartStopHandler([this](bool started) {
          FStatusValue = started;
          addLog(regionalSettings().formatDateTime(started ? kStartPattern : kStopPattern, localNow()));
          UpdateStatus();
        })
        ->setCycleWork([this, paperSize] {
          module().runCycle(
              [this](const QString& text) {
                QMetaObject::invokeMethod(this, [this, text] { addLog(text); }, Qt::QueuedConnection);
              },
              paperSize);
          QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection);
        });
  }
  return FController.get();
}

void MainWindow::UpdateStatus() {
  const bool on = FStatusValue;
  Image_on->setEnabled(on);
  Image_on->setVisible(on);
  Image_off->setEnabled(!on);
  Image_off->setVisible(!on);
  if (!on)
    Panel_status->setText(QStringLiteral("OFFLINE"));
  else if (FThreadRuning.load())
    Panel_status->setText(QStringLiteral("BUSCANDO PEDIDO"));
  else
    Panel_status->setText(QStringLiteral("ONLINE"));
  processPendingEvents();
}

void MainWindow::connectAndStart() {
  module().connect(true);
  Controller()->start();
}

void MainWindow::Image_offClick() {
  if (cycleRunning()) return;
  Image_off->setEnabled(false);
  processPendingEvents();
  // A tick may have started a cycle while the events ran.
  if (cycleRunning()) return;
  connectAndStart();
}

void MainWindow::Iniciar1Click() {
  // "Iniciar" stays enabled after a stop by "Parar" and a start by the picture; reconnecting then
  // would pull the connection and the settings from under a running cycle.
  if (cycleRunning()) return;
  Iniciar1->setEnabled(false);
  Para1->setEnabled(true);
  processPendingEvents();
  if (cycleRunning()) return;
  connectAndStart();
}

void MainWindow::releaseController() {
  try {
    FController.reset();
  } catch (...) {
  }
}

void MainWindow::Image_onClick() {
  if (!FController || cycleRunning()) return;
  Image_on->setEnabled(false);
  FController->stop();
  releaseController();
}

void MainWindow::Para1Click() {
  if (!FController || cycleRunning()) return;
  Iniciar1->setEnabled(true);
  Para1->setEnabled(false);
  FController->stop();
  releaseController();
}

bool MainWindow::refusedWhileOn() {
  if (!FStatusValue) return false;
  ui::showMessage(this, QStringLiteral("Pare o serviço antes de prosseguir"));
  return true;
}

void MainWindow::Impresso1Click() {
  if (refusedWhileOn()) return;
  PrintSettingsDialog::Execute(this);
}

void MainWindow::Personalizar1Click() {
  std::exception_ptr failure;
  try {
    if (!refusedWhileOn() && TechnicianCodeDialog::Execute(this, 1, moduleColor)) AppearanceDialog::Execute(this);
  } catch (...) {
    failure = std::current_exception();
  }
  // Colour and logo are applied again in every case.
  applyColor();
  applyLogo();
  if (failure) std::rethrow_exception(failure);
}

void MainWindow::Dominio1Click() {
  if (refusedWhileOn()) return;
  if (!TechnicianCodeDialog::Execute(this, 0, moduleColor)) return;
  // Guarded: the owner may take the window with it while the modal loop runs.
  QPointer<ConnectionDialog> window = new ConnectionDialog(this);
  const auto release = qScopeGuard([&window] { delete window.data(); });
  window->exec();
  FormShow();
}

}  // namespace impresso
