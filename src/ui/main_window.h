#pragma once
// The main window: starts and stops the print service, shows whether it is off, on or busy, keeps
// the service's log and carries the settings menu. The service runner owns the running service;
// the window calls it and shows what its signals say.
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "service/print_service.h"
#include "service/service_runner.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace impresso {

class ClickablePicture;
class LocalSettings;
class PictureBox;
class SingleInstanceLock;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and takes the single-instance lock. When another instance holds it, the
  // refusal is shown and terminateRequested() turns true; the caller then ends the program
  // without showing this window. Both are borrowed and outlive the window.
  MainWindow(LocalSettings& settings, ServiceRunner& runner, QWidget* parent = nullptr);
  // Releases the lock without stopping the service first.
  ~MainWindow() override;

  bool terminateRequested() const { return m_terminateRequested; }

  // The program's own icon, in use until a configured one replaces it.
  static QIcon builtInIcon();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct PrintedOrder {
    QString id;
    QString code;
  };

  // User commands. Failures propagate; the wiring sends them to the standard error box.
  void startFromSwitch();
  void stopFromSwitch();
  void startFromMenu();
  void stopFromMenu();
  void openAppearanceSettings();
  void openPrintSettings();
  void openConnectionSettings();
  void toggleAutostart();

  void createMenu();
  void createClientArea();
  void connectCommands();
  void connectRunner();

  // Shows the licensed domain, starts the service (or says that no connection is stored), then applies the
  // configured colour and logo. A start the user asked for (the connection window's "Gravar")
  // shows its failure; the start of the program logs it and keeps trying.
  void applyStoredSettings(bool userAsked);
  // Window colour and logo from the local settings.
  void applyColor();
  void applyLogo();

  // Brings the switch pictures and the status text in line with the service and its cycle.
  void updateStatus();
  void appendLog(const QString& line);
  // Takes the single-instance lock "Impresso"; false when another instance holds it.
  bool acquireInstanceLock();

  // Starts the service with the stored connection; without one, says so instead.
  void startService(ServiceRunner::StartKind kind);
  void onStateChanged(ServiceRunner::State state);
  void onStartFailed(const QString& error);
  void showPrinterStates(const std::vector<PrintService::PrinterReport>& printers);
  // The licensed domain, elided so that it never runs under the status text.
  void setLicenseText(const QString& domain);
  void showLogMenu(const QPoint& position);
  // Shows the line of an order that waits for a person apart from the others.
  void markWaitingLine(int line);
  // The settings commands' guard: true (after the message) unless the service is off.
  bool refusedUnlessOff();
  // Runs a user action; a failure goes to the standard error box.
  void guarded(const std::function<void()>& action);

  QAction* m_startAction = nullptr;
  QAction* m_stopAction = nullptr;
  QAction* m_appearanceAction = nullptr;
  QAction* m_printSettingsAction = nullptr;
  QAction* m_connectionAction = nullptr;
  QAction* m_autostartAction = nullptr;
  PictureBox* m_logo = nullptr;
  QPlainTextEdit* m_log = nullptr;
  QLabel* m_licenseBar = nullptr;
  QLabel* m_status = nullptr;
  QLabel* m_printerStates = nullptr;
  ClickablePicture* m_onSwitch = nullptr;   // shown while the service is on; a click stops it
  ClickablePicture* m_offSwitch = nullptr;  // shown while the service is off; a click starts it

  LocalSettings& m_settings;
  ServiceRunner& m_runner;
  std::unique_ptr<SingleInstanceLock> m_instanceLock;
  // "Gravar" stored a connection before any store id: "Impressão" starts the service once it sets one.
  bool m_startAfterPrintSettings = false;
  bool m_closeWhenOff = false;  // a close confirmed while a cycle ran: done once the service is off
  QPointer<QMenu> m_logMenu;
  QHash<int, PrintedOrder> m_printedOrders;  // log line (block number) -> its printed order
  QHash<int, PrintedOrder> m_waitingOrders;  // log line -> the order that waits for a person there
  bool m_terminateRequested = false;
  bool m_noConnection = false;  // the last start found no stored connection
};

}  // namespace impresso
