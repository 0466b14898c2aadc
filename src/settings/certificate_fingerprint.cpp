/*
 * Normalises a typed SHA-256 fingerprint: the prefix and every colon are removed, exactly 64 hex
 * digits are required, and they are regrouped as upper-case pairs, so ab:cd… becomes AB:CD….
 */
#include "settings/certificate_fingerprint.h"

#include <QRegularExpression>
#include <QStringList>

namespace impresso {

std::optional<QString> parseCertificateFingerprint(const QString& text) {
  QString hex = text.trimmed();
  if (hex.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive)) hex = hex.mid(7);
  hex.remove(QLatin1Char(':'));
  static const QRegularExpression sha256Hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  if (!sha256Hex.match(hex).hasMatch()) return std::nullopt;
  QStringList pairs;
  for (qsizetype i = 0; i < hex.size(); i += 2) pairs << hex.mid(i, 2).toUpper();
  return pairs.join(QLatin1Char(':'));
}

}  // namespace impresso
