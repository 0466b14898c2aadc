#pragma once
// The main window: starts and stops the print service, shows whether it is off, on or busy, keeps
// the service's log and carries the settings menu. It owns the service controller from a start to
// the next stop and hands everything the controller's worker does to it over to the UI thread.
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "service/print_service.h"
#include "service/printer_state_log.h"
#include "service/status_recorder.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace impresso {

class ClickablePicture;
class PictureBox;
class ServiceController;
class SingleInstanceLock;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and takes the single-instance lock. When another instance holds it, the
  // refusal is shown and terminateRequested() turns true; the caller then ends the program
  // without showing this window.
  explicit MainWindow(QWidget* parent = nullptr);
  // Releases the lock and the controller without stopping the service first.
  ~MainWindow() override;

  bool terminateRequested() const { return m_terminateRequested; }
  // Where the running service also writes its metrics (empty: nowhere).
  void setMetricsFolder(const QString& folder) { m_statusRecorder.setMetricsFolder(folder); }

  // The controller's tick interval for windows created from now on (tests); 0 restores the
  // service's own 10 seconds.
  static void setControllerInterval(int ms);
  // The clock of the start and stop lines (tests); an empty function restores the system clock.
  static void setClock(std::function<QDateTime()> clock);
  // The program's own icon, in use until a configured one replaces it.
  static QIcon builtInIcon();

  // State, for the tests and the settings commands.
  bool isServiceOn() const { return m_serviceOn; }
  // A start is connecting to the database or the connection is down.
  bool isConnected() const { return m_connection == Connection::Up; }
  bool isCycleRunning() const { return m_cycleRunning.load(); }
  bool hasController() const { return m_controller != nullptr; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Connection { Connecting, Up, Down };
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

  // Shows the licensed domain, starts the service when a connection is stored, then applies the
  // configured colour and logo. A start the user asked for (the connection window's "Gravar")
  // shows its failure; the start of the program logs it and keeps trying.
  void applyStoredSettings(bool userAsked);
  // Window colour and logo from the local settings.
  void applyColor();
  void applyLogo();

  // The current controller, created and wired first when there is none.
  ServiceController* controller();
  // Brings the switch pictures and the status text in line with the service and its cycle.
  void updateStatus();
  void appendLog(const QString& line);
  // Takes the single-instance lock "Impresso"; false when another instance holds it.
  bool acquireInstanceLock();

  // Lets pending events (painting above all) be handled so a change shows at once. User input
  // waits, so that no second click runs in the middle of a start or a stop.
  void processPendingEvents();
  // True when a cycle runs: a start then would close the connection and replace the settings
  // record under it, a stop or a close would release the controller it still uses.
  bool anyCycleRunning() const;
  // The shared tail of every start. The database is connected on the controller's worker, never
  // here. An automatic start turns the service on at once and keeps trying while the database does
  // not answer; a start the user asked for turns it on once connected and shows a failure.
  void startService(bool userAsked);
  void stopService();
  // On the UI thread after each tick, in the worker's order.
  void onTickReport(const PrintService::TickReport& report);
  void onCycleEnded();
  void showPrinterStates(const std::vector<PrintService::PrinterReport>& printers);
  void releaseController();
  // The licensed domain, elided so that it never runs under the status text.
  void setLicenseText(const QString& domain);
  void showLogMenu(const QPoint& position);
  // The settings commands' guard: true (after the message) when the service is on.
  bool refusedWhileOn();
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

  std::unique_ptr<ServiceController> m_controller;
  std::unique_ptr<SingleInstanceLock> m_instanceLock;
  bool m_serviceOn = false;
  Connection m_connection = Connection::Connecting;
  // A start asked for by the user waits for its first connect before the service is on.
  bool m_userStartPending = false;
  std::atomic<bool> m_connectOnly{false};
  std::optional<PrintService::TickReport> m_lastReport;
  // The status file in the working directory, for `impresso status` and monitoring.
  StatusRecorder m_statusRecorder;
  bool m_closeAfterCycle = false;
  bool m_startedFromMenu = false;  // the pending user start came from "Iniciar"
  QPointer<QMenu> m_logMenu;
  PrinterStateLog m_printerStateLog;
  QHash<int, PrintedOrder> m_printedOrders;     // log line (block number) -> its printed order
  // Written on both threads: true by the tick on the UI thread, false by the worker at the end.
  std::atomic<bool> m_cycleRunning{false};
  bool m_terminateRequested = false;
};

}  // namespace impresso
