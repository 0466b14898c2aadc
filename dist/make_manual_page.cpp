// Writes the manual page impresso(1) from the program's help text, with the folders named as
// they are for every user rather than for the one who builds.
#include <QFile>
#include <QString>
#include <cstdio>

#include "build_config.h"
#include "cli/command_line.h"
#include "cli/manual_page.h"
#include "cli/template_location.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.1 DATE\n", argv[0]);
    return 2;
  }
  using namespace impresso::cli;
  const QString help =
      helpTextFor(installedTemplatePath(), QStringLiteral("${XDG_DATA_HOME:-~/.local/share}/impresso"),
                  QStringLiteral("${XDG_CONFIG_HOME:-~/.config}/impresso/registry.reg"));
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  out.write(manualPage(help, QString::fromLatin1(impresso::build::kVersion), QString::fromLocal8Bit(argv[2]))
                .toUtf8());
  return out.flush() ? 0 : 1;
}
