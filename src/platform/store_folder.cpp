#include "platform/store_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/error.h"
#include "common/whole_file.h"
#include "platform/xdg_paths.h"

namespace impresso {
namespace {

// Written whole or not at all, so a copy cut short never passes for the template. The installed
// file is read-only; the store's copy is the technician's to change.
void copyTemplate(const QString& source, const QString& target) {
  if (QFileInfo::exists(target) || !QFileInfo(source).isFile()) return;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Não foi possível copiar o modelo %1: %2").arg(source, in.errorString()));
  WholeFile out(target, 0644);
  out.write(in.readAll());
  out.commit();
}

}  // namespace

QString storeFolderPath() { return xdg::dataHome() + QStringLiteral("/impresso"); }

void enterStoreFolder(const QString& templateSource) {
  const QString folder = storeFolderPath();
  if (!QFileInfo(folder).isDir()) {
    // The settings and the journal hold the connection's password and customers' addresses.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
      throw Error(QStringLiteral("Não foi possível criar a pasta da loja %1").arg(folder));
  }
  if (!QDir::setCurrent(folder)) throw Error(QStringLiteral("Não foi possível entrar na pasta da loja %1").arg(folder));
  copyTemplate(templateSource, QDir(folder).filePath(kTemplateFileName));
}

}  // namespace impresso
