#pragma once
// The main window: starts and stops the print service, shows whether it is off, on or busy, keeps
// the service's log and carries the settings menu. It owns the service controller from a start to
// the next stop and hands everything the controller's worker does to it over to the UI thread.
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QPlainTextEdit;

namespace impresso {

class PictureBox;
class SingleInstanceLock;
class ServiceController;

// A picture that acts as a button: a click while it is enabled emits clicked().
class ClickablePicture : public QLabel {
  Q_OBJECT
 public:
  explicit ClickablePicture(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool FPressed = false;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // FormCreate: builds the window and takes the single-instance lock. When another instance
  // holds it, the refusal is shown and terminateRequested() turns true; the caller then ends the
  // program without showing this window.
  explicit MainWindow(QWidget* parent = nullptr);
  // FormDestroy: releases the lock and the controller without stopping the service first.
  ~MainWindow() override;

  bool terminateRequested() const { return FTerminate; }

  // The controller's tick interval for windows created from now on (tests); 0 restores the
  // service's own 10 seconds.
  static void setControllerInterval(int ms);
  // The clock of the start and stop lines (tests); an empty function restores the system clock.
  static void setClock(std::function<QDateTime()> clock);
  // The program's own icon, in use until a configured one replaces it.
  static QIcon builtInIcon();

  // State, for the tests and the settings commands.
  bool FStatus() const { return FStatusValue; }
  bool ThreadRuning() const { return FThreadRuning.load(); }
  bool hasController() const { return FController != nullptr; }

  // The current controller, created and wired first when there is none.
  ServiceController* Controller();
  // Brings the pictures and the status text in line with FStatus and ThreadRuning.
  void UpdateStatus();
  // Takes the single-instance lock "Impresso"; false when another instance holds it.
  bool IsFirstInstance();

  // Handlers. Failures propagate; the wiring sends them to the standard error box.
  void FormShow();
  void Image_onClick();
  void Image_offClick();
  void Iniciar1Click();
  void Para1Click();
  void Personalizar1Click();
  void Impresso1Click();
  void Dominio1Click();

  // Components.
  QFrame* Panel2;
  PictureBox* Image1;
  QFrame* Panel1;
  QPlainTextEdit* Memo1;
  QFrame* Panel4;
  QLabel* Panel3;
  QLabel* Panel_status;
  QFrame* Panel5;
  ClickablePicture* Image_on;
  ClickablePicture* Image_off;
  QAction* Iniciar1;
  QAction* Para1;
  QAction* Personalizar1;
  QAction* Impresso1;
  QAction* Dominio1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void addLog(const QString& line);
  // Lets pending events (painting above all) be handled so a change shows at once. User input
  // waits, so that no second click runs in the middle of a start or a stop.
  void processPendingEvents();
  // True when a cycle runs: a start then would close the connection and replace the settings
  // record under it, a stop or a close would release the controller it still uses.
  bool cycleRunning() const;
  // Connect, then Start on the controller (the shared tail of every start).
  void connectAndStart();
  void releaseController();
  // The settings commands' guard: true (after the message) when the service is on.
  bool refusedWhileOn();
  // Window colour and logo from the data module.
  void applyColor();
  void applyLogo();
  // Runs a user action; a failure goes to the standard error box.
  void guarded(const std::function<void()>& action);

  std::unique_ptr<ServiceController> FController;
  std::unique_ptr<SingleInstanceLock> MutexHandle;
  bool FStatusValue = false;
  // Written on both threads: true by the tick on the UI thread, false by the worker at the end.
  std::atomic<bool> FThreadRuning{false};
  bool FTerminate = false;
};

}  // namespace impresso
