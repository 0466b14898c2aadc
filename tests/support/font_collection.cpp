/*
 * Builds a header of tag, version, font count and one offset per font, then appends each font at a
 * 4-byte aligned position, adding that position to each table offset because collection offsets
 * count from the file's start.
 */
#include "support/font_collection.h"

#include <QFile>
#include <QtEndian>

namespace testsupport {

QByteArray fontCollection(const QList<QString>& files) {
  QList<QByteArray> fonts;
  for (const QString& name : files) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    fonts << file.readAll();
  }
  // "ttcf", version 1.0, the number of fonts and each one's offset.
  QByteArray out("ttcf\0\1\0\0", 8);
  out.append(4 + 4 * fonts.size(), '\0');
  qToBigEndian(quint32(fonts.size()), out.data() + 8);
  for (qsizetype i = 0; i < fonts.size(); ++i) {
    while (out.size() % 4) out.append('\0');
    const quint32 base = quint32(out.size());
    qToBigEndian(base, out.data() + 12 + 4 * i);
    QByteArray font = fonts[i];
    // With two fonts the header is 20 bytes, so the first font's base is 20 and its table at 100
    // moves to 120.
    const quint16 tables = qFromBigEndian<quint16>(font.constData() + 4);
    for (quint16 t = 0; t < tables; ++t) {
      char* offset = font.data() + 12 + 16 * t + 8;
      qToBigEndian(qFromBigEndian<quint32>(offset) + base, offset);
    }
    out += font;
  }
  return out;
}

}  // namespace testsupport
