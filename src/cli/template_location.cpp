#include "cli/template_location.h"

#include <QDir>
#include <QFileInfo>

#include "build_config.h"
#include "common/error.h"

namespace impresso::cli {

QString installedTemplatePath() {
  return QDir(QString::fromUtf8(build::kInstallDataDir))
      .filePath(QStringLiteral("templates/comprovante.fr3"));
}

QString findTemplate(const QString& given) {
  if (!given.isEmpty()) {
    if (!QFileInfo(given).isFile()) throw Error(QStringLiteral("Modelo não encontrado: %1").arg(given));
    return given;
  }
  const QString local = QStringLiteral("comprovante.fr3");
  if (QFileInfo(local).isFile()) return local;
  if (QFileInfo(installedTemplatePath()).isFile()) return installedTemplatePath();
  throw Error(QStringLiteral("Modelo não encontrado: nem comprovante.fr3 na pasta atual, nem %1 "
                             "(informe um com --template)")
                  .arg(installedTemplatePath()));
}

}  // namespace impresso::cli
