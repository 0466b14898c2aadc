/*
 * Manages the desktop autostart entry file under the XDG config home. enable creates the folder
 * and writes the whole entry through WholeFile, and disable removes the file. isEnabled counts an
 * existing file as enabled unless it has a line Hidden=true or X-GNOME-Autostart-enabled=false.
 * Values are escaped so that a program path or folder cannot add lines or keys to the entry.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/error.h"
#include "common/whole_file.h"
#include "platform/xdg_paths.h"

namespace impresso::autostart {
namespace {

// A value of the entry: backslash and the line breaks escaped, so no text adds a key.
QString escapeValue(const QString& value) {
  QString out;
  out.reserve(value.size());
  for (const QChar c : value) {
    switch (c.unicode()) {
      // Example: the value a<newline>b is written as a\nb, so it stays on one line of the entry.
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default: out += c;
    }
  }
  return out;
}

// One argument of Exec: quoted, with the characters the quoting rules name escaped, and "%"
// doubled (it starts a field code). Then escaped as any value.
QString execArgument(const QString& argument) {
  // The Exec quoting runs first and escapeValue second, so each added backslash is doubled too.
  // Example: a"b becomes "a\"b" and is then written as "a\\"b".
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
    if (c == u'%') quoted += u'%';
  }
  quoted += u'"';
  return escapeValue(quoted);
}

bool entryHidden(const QString& path) {
  QFile file(path);
  // An entry that cannot be read counts as not hidden.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  while (!file.atEnd()) {
    // Each line is trimmed and compared exactly, so the key's letter case must match and a line in
    // any group counts.
    const QByteArray line = file.readLine().trimmed();
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

}  // namespace

QString entryPath() { return xdg::configHome() + QStringLiteral("/autostart/impresso.desktop"); }

bool isEnabled() { return QFileInfo(entryPath()).isFile() && !entryHidden(entryPath()); }

QString entryText(const QString& program, const QString& workingDirectory) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Impresso — Serviço de impressão\n"
             "Comment=Imprime os pedidos da loja\n"
             "Exec=%1\n"
             "Path=%2\n"
             "Icon=impresso\n"
             "Terminal=false\n")
      .arg(execArgument(program), escapeValue(workingDirectory));
}

void enable(const QString& program, const QString& workingDirectory) {
  const QString path = entryPath();
  if (!QDir().mkpath(QFileInfo(path).path()))
    throw Error(QStringLiteral("Não foi possível gravar %1: a pasta não pôde ser criada").arg(path));
  // The text is written in full and then committed as one step.
  WholeFile file(path);
  file.write(entryText(program, workingDirectory).toUtf8());
  file.commit();
}

void disable() {
  const QString path = entryPath();
  // A missing entry already means autostart is off, so only a removal that fails throws.
  if (QFileInfo::exists(path) && !QFile::remove(path))
    throw Error(QStringLiteral("Não foi possível remover %1").arg(path));
}

}  // namespace impresso::autostart
