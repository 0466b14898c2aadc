// Writes the manual page impresso(1) in English or Portuguese from the program's help text, with
// the folders named as they are for every user rather than for the one who builds.
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>

#include "build_config.h"
#include "cli/command_line.h"
#include "cli/manual_page.h"
#include "cli/template_location.h"

int main(int argc, char* argv[]) {
  if (argc != 4 || (std::strcmp(argv[1], "en") != 0 && std::strcmp(argv[1], "pt_BR") != 0)) {
    std::fprintf(stderr, "usage: %s en|pt_BR OUTPUT.1 DATE\n", argv[0]);
    return 2;
  }
  using namespace impresso::cli;
  const bool english = std::strcmp(argv[1], "en") == 0;
  const QString storeFolder = QStringLiteral("${XDG_DATA_HOME:-~/.local/share}/impresso");
  const QString registryFile = QStringLiteral("${XDG_CONFIG_HOME:-~/.config}/impresso/registry.reg");
  const QString help = english ? englishHelpTextFor(installedTemplatePath(), storeFolder, registryFile)
                               : helpTextFor(installedTemplatePath(), storeFolder, registryFile);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  out.write(manualPage(help, QString::fromLatin1(impresso::build::kVersion), QString::fromLocal8Bit(argv[3]),
                       english ? ManualLanguage::English : ManualLanguage::Portuguese)
                .toUtf8());
  return out.flush() ? 0 : 1;
}
