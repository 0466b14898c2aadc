/*
 * Picks the receipt template by a fixed precedence: a caller-given path, else the default name in
 * the working folder, else the installed copy. Only regular files count.
 */
#include "cli/template_location.h"

#include <QDir>
#include <QFileInfo>

#include "build_config.h"
#include "common/error.h"
#include "platform/store_folder.h"

namespace impresso::cli {

QString installedTemplatePath() {
  return QDir(QString::fromUtf8(build::kInstallDataDir))
      .filePath(QStringLiteral("templates/") + kTemplateFileName);
}

QString findTemplate(const QString& given) {
  if (!given.isEmpty()) {
    // A given path that is missing or names a directory throws; it never falls back to the
    // defaults.
    if (!QFileInfo(given).isFile()) throw Error(QStringLiteral("Modelo não encontrado: %1").arg(given));
    return given;
  }
  if (QFileInfo(kTemplateFileName).isFile()) return kTemplateFileName;
  if (QFileInfo(installedTemplatePath()).isFile()) return installedTemplatePath();
  throw Error(
      QStringLiteral("Modelo não encontrado: nem %1 na pasta atual, nem %2 (informe um com --template)")
          .arg(kTemplateFileName, installedTemplatePath()));
}

}  // namespace impresso::cli
