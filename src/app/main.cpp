// Start-up and shutdown of the print service. The order is what the store's installation relies
// on: the template check before anything else, the settings database (colour, logo, icon) and the
// service before the main window, and the service released last.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/headless_service.h"
#include "build_config.h"
#include "cli/cli_main.h"
#include "cli/template_location.h"
#include "common/error.h"
#include "platform/store_folder.h"
#include "platform/store_lock.h"
#include "service/service_runner.h"
#include "service/service_status.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"
#include "ui/prompts.h"
#include "ui/qt_translations.h"
#include "ui/report_preview.h"

using namespace impresso;

namespace {

const QString kIconFile = QStringLiteral("ico.ico");

// The configured icon becomes the application's; any failure keeps the built-in one.
void applyConfiguredIcon(const LocalSettings& settings) {
  try {
    const QString icon = settings.icon();
    if (icon.isEmpty()) return;
    base64ToFile(icon, kIconFile);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(loadPictureFile(kIconFile))));
  } catch (...) {
  }
}

// startError: why the program cannot start (shown in a box once the application exists).
// metricsDir: where the service also writes its metrics (empty: nowhere).
int runWindow(int argc, char* argv[], const QString& startError, const QString& metricsDir) {
  // The message boxes need the application object; nothing the user can see happens before the
  // template check all the same.
  QApplication app(argc, argv);
  // The name titles the message boxes. No display name: it would be appended to every window's
  // title.
  QApplication::setApplicationName(QStringLiteral("Impresso"));
  // The desktop ties the windows to the menu entry (and its icon) by this name, on Wayland too.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(build::kAppStreamId));
  // Before the first window: the message boxes' buttons are Qt's texts too. Without the
  // translation Qt's English texts remain.
  installQtTranslations();

  // Started from the menu, there is no terminal to read a message on.
  if (!startError.isEmpty()) {
    ui::showMessage(nullptr, startError);
    return 1;
  }
  if (!QFileInfo::exists(kTemplateFileName)) {
    ui::showMessage(nullptr,
                    QStringLiteral("Arquivo de impressao do relatório não encontrado: ") + kTemplateFileName);
    return 0;
  }

  LocalSettings settings;
  // The window still opens: the technician sees the failure and can set the store up again.
  try {
    settings.open();
  } catch (const std::exception& e) {
    ui::reportError(nullptr, errorText(e));
  }
  std::unique_ptr<ServiceRunner> runner;
  try {
    runner = std::make_unique<ServiceRunner>();
  } catch (const std::exception& e) {
    ui::reportError(nullptr, errorText(e));
    return 1;
  }
  runner->setStatusFiles(QDir::current().filePath(QString::fromLatin1(kStatusFileName)), metricsDir);
  // Receipts previewed by the service open in a window of this program.
  runner->setPreviewHandler(showReceiptPreview);

  QApplication::setWindowIcon(MainWindow::builtInIcon());
  applyConfiguredIcon(settings);

  int rc = 0;
  {
    MainWindow window(settings, *runner);
    // A second instance has said so while the window was built and ends here, without serving.
    if (!window.terminateRequested()) {
      // Held until the end: a second service on this folder would print the same orders.
      StoreFolderLock storeLock;
      if (const QString problem = storeLock.tryLock(); !problem.isEmpty()) {
        ui::showMessage(nullptr, problem);
        rc = 1;
      } else {
        window.show();
        rc = QApplication::exec();
      }
    }
  }
  runner.reset();
  return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Every receipt and log line converts times to local time; without TZ the C library checks
  // /etc/localtime on disk at each conversion.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  const std::optional<cli::Command> command = cli::readCommandLine(argc, argv);
  if (!command) return cli::kExitUsage;

  const bool service = command->kind == cli::Command::Kind::Window || command->kind == cli::Command::Kind::Headless;
  if (!service) return cli::runCommand(*command, argv[0]);

  QString startError;
  if (!command->metricsDir.isEmpty() && !QFileInfo(command->metricsDir).isDir())
    startError = QStringLiteral("Pasta das métricas não encontrada: ") + command->metricsDir;
  if (command->storeFolder && startError.isEmpty()) {
    try {
      enterStoreFolder(cli::installedTemplatePath());
    } catch (const Error& e) {
      startError = e.message();
    }
  }
  // Qt's own options stay out of the window's application: the program reads its arguments.
  if (command->kind == cli::Command::Kind::Window) return runWindow(1, argv, startError, command->metricsDir);
  if (startError.isEmpty()) return runHeadless(argv[0], command->metricsDir);
  std::fprintf(stderr, "impresso: %s\n", startError.toUtf8().constData());
  return cli::kExitFailure;
}
