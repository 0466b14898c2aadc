/*
 * Converts a file to one-line Base64 text and back, reading the whole file at once and writing
 * through WholeFile.
 */
#include "settings/base64_file.h"

#include <QDir>
#include <QFile>

#include "common/error.h"
#include "common/whole_file.h"

namespace impresso {

QString fileToBase64(const QString& fileName) {
  QFile file(fileName);
  if (!file.exists()) return QString();
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Não foi possível ler \"%1\": %2")
                    .arg(QDir::toNativeSeparators(fileName), file.errorString()));
  const QByteArray bytes = file.readAll();
  // readAll can fail after open succeeded, so the device error is checked as well.
  if (file.error() != QFileDevice::NoError)
    throw Error(QStringLiteral("Não foi possível ler \"%1\": %2")
                    .arg(QDir::toNativeSeparators(fileName), file.errorString()));
  return QString::fromLatin1(bytes.toBase64());
}

void base64ToFile(const QString& base64, const QString& fileName) {
  QByteArray text = base64.toLatin1();
  // If a round trip through Latin-1 changes the text, it holds a character outside Latin-1, which
  // Base64 never uses.
  if (QString::fromLatin1(text) != base64)
    throw Error(QStringLiteral("Texto Base64 inválido para \"%1\"").arg(QDir::toNativeSeparators(fileName)));
  // Older stores may hold the text broken into lines.
  text.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
  // Whitespace is already stripped, so "QUJD\n" decodes to ABC; any other non-alphabet character
  // fails before the file is touched.
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    throw Error(QStringLiteral("Texto Base64 inválido para \"%1\"").arg(QDir::toNativeSeparators(fileName)));

  WholeFile file(fileName);
  file.write(decoded.decoded);
  file.commit();
}

}  // namespace impresso
