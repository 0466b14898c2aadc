// Start-up and shutdown of the print service. The order is what the store's installation relies
// on: the template check before anything else, the print service (settings database, colour, logo,
// icon) before the main window, and the print service released last.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/headless_service.h"
#include "cli/cli_main.h"
#include "cli/template_location.h"
#include "common/error.h"
#include "platform/single_instance.h"
#include "platform/store_folder.h"
#include "platform/store_lock.h"
#include "service/print_service.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "ui/main_window.h"
#include "ui/picture_box.h"
#include "ui/prompts.h"
#include "ui/qt_translations.h"

using namespace impresso;

namespace {

const QString kTemplateFile = QStringLiteral("comprovante.fr3");
const QString kIconFile = QStringLiteral("ico.ico");

// The configured icon becomes the application's; any failure keeps the built-in one.
void applyConfiguredIcon(const PrintService& service) {
  try {
    const QString icon = service.localSettings().icon();
    if (icon.isEmpty()) return;
    base64ToFile(icon, kIconFile);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(loadPictureFile(kIconFile))));
  } catch (...) {
  }
}

// startError: why the program cannot start (shown in a box once the application exists).
int runWindow(int argc, char* argv[], const QString& startError) {
  // The message boxes need the application object; nothing the user can see happens before the
  // template check all the same.
  QApplication app(argc, argv);
  // The name titles the message boxes. No display name: it would be appended to every window's
  // title.
  QApplication::setApplicationName(QStringLiteral("Impresso"));
  // Before the first window: the message boxes' buttons are Qt's texts too. Without the
  // translation Qt's English texts remain.
  installQtTranslations();

  // Started from the menu, there is no terminal to read a message on.
  if (!startError.isEmpty()) {
    ui::showMessage(nullptr, startError);
    return 1;
  }
  if (!QFileInfo::exists(kTemplateFile)) {
    ui::showMessage(nullptr,
                    QStringLiteral("Arquivo de impressao do relatório não encontrado: ") + kTemplateFile);
    return 0;
  }

  std::unique_ptr<PrintService> service;
  try {
    service = std::make_unique<PrintService>();
  } catch (const std::exception& e) {
    ui::reportError(nullptr, errorText(e));
    return 1;
  }
  setPrintService(service.get());
  if (!service->openError().isEmpty()) ui::reportError(nullptr, service->openError());

  QApplication::setWindowIcon(MainWindow::builtInIcon());
  applyConfiguredIcon(*service);

  int rc = 0;
  {
    MainWindow window;
    // A second instance has said so while the window was built and ends here, without serving.
    if (!window.terminateRequested()) {
      window.show();
      rc = QApplication::exec();
    }
  }

  setPrintService(nullptr);
  service.reset();
  return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Every receipt and log line converts times to local time; without TZ the C library checks
  // /etc/localtime on disk at each conversion.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  const std::optional<cli::Command> command = cli::readCommandLine(argc, argv);
  if (!command) return cli::kExitUsage;

  QString storeFolderError;
  if (command->storeFolder) {
    try {
      enterStoreFolder(cli::installedTemplatePath());
    } catch (const Error& e) {
      storeFolderError = e.message();
    }
  }
  switch (command->kind) {
    case cli::Command::Kind::Window:
      // Qt's own options stay out of the window's application: the program reads its arguments.
      return runWindow(1, argv, storeFolderError);
    case cli::Command::Kind::Headless: {
      if (!storeFolderError.isEmpty()) break;
      // Held until the end: a second service on this folder would print the same orders.
      // Another instance of this user's is named as such, by the service's own check.
      StoreFolderLock storeLock;
      storeFolderError = storeLock.tryLock();
      if (!storeFolderError.isEmpty() && SingleInstanceLock().tryLock()) break;
      return runHeadless(argv[0]);
    }
    default:
      return cli::runCommand(*command, argv[0]);
  }
  std::fprintf(stderr, "impresso: %s\n", storeFolderError.toUtf8().constData());
  return cli::kExitFailure;
}
