#include "platform/xdg_paths.h"

#include <QDir>

namespace impresso::xdg {
namespace {

QString baseFolder(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  // The rules say a relative value is invalid and to be ignored.
  if (value.isEmpty() || QDir::isRelativePath(value)) return QDir::homePath() + fallback;
  return value;
}

}  // namespace

QString configHome() { return baseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")); }
QString dataHome() { return baseFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")); }

}  // namespace impresso::xdg
