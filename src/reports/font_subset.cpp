#include "reports/font_subset.h"

#include <QMap>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <vector>

namespace impresso {
namespace {

quint16 u16(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
void put16(QByteArray& b, quint16 v) {
  b.append(char(v >> 8));
  b.append(char(v & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
  put16(b, quint16(v >> 16));
  put16(b, quint16(v & 0xFFFF));
}

quint32 checksum(const QByteArray& table) {
  QByteArray padded = table;
  while (padded.size() % 4) padded.append('\0');
  quint32 sum = 0;
  for (qsizetype i = 0; i < padded.size(); i += 4) sum += u32(padded, i);
  return sum;
}

// The font's tables by tag, each checked to lie inside the file.
std::optional<QMap<QByteArray, QByteArray>> readTables(const QByteArray& font) {
  if (font.size() < 12) return std::nullopt;
  const quint16 count = u16(font, 4);
  if (font.size() < 12 + 16 * qsizetype(count)) return std::nullopt;
  QMap<QByteArray, QByteArray> tables;
  for (quint16 i = 0; i < count; ++i) {
    const qsizetype record = 12 + 16 * qsizetype(i);
    const quint32 offset = u32(font, record + 8), length = u32(font, record + 12);
    if (qint64(offset) + length > font.size()) return std::nullopt;
    // Views into the font's bytes: only the tables that change are copied.
    tables.insert(font.mid(record, 4), QByteArray::fromRawData(font.constData() + offset, length));
  }
  return tables;
}

// The glyphs a composite glyph is made of.
std::vector<unsigned> components(const QByteArray& glyph) {
  std::vector<unsigned> out;
  if (glyph.size() < 10 || qint16(u16(glyph, 0)) >= 0) return out;
  constexpr quint16 kWords = 0x1, kScale = 0x8, kMore = 0x20, kXyScale = 0x40, kTwoByTwo = 0x80;
  qsizetype at = 10;
  for (quint16 flags = kMore; (flags & kMore) && at + 4 <= glyph.size();) {
    flags = u16(glyph, at);
    out.push_back(u16(glyph, at + 2));
    at += 4 + ((flags & kWords) ? 4 : 2);
    if (flags & kScale)
      at += 2;
    else if (flags & kXyScale)
      at += 4;
    else if (flags & kTwoByTwo)
      at += 8;
  }
  return out;
}

}  // namespace

QByteArray trueTypeSubset(const QByteArray& font, const std::set<unsigned>& glyphs) {
  const auto read = readTables(font);
  if (!read) return {};
  QMap<QByteArray, QByteArray> tables = *read;
  for (const char* required : {"head", "hhea", "hmtx", "maxp", "loca", "glyf"})
    if (!tables.contains(required)) return {};
  QByteArray& head = tables["head"];
  head.detach();  // rewritten below
  if (head.size() < 54 || tables["maxp"].size() < 6) return {};
  const bool longOffsets = qint16(u16(head, 50)) == 1;
  const unsigned glyphCount = u16(tables["maxp"], 4);
  const QByteArray& loca = tables["loca"];
  const QByteArray& glyf = tables["glyf"];
  if (loca.size() < qsizetype(glyphCount + 1) * (longOffsets ? 4 : 2)) return {};
  const auto offset = [&](unsigned g) -> qint64 {
    return longOffsets ? u32(loca, g * 4) : qint64(u16(loca, g * 2)) * 2;
  };
  const auto outline = [&](unsigned g) -> std::optional<QByteArray> {
    const qint64 start = offset(g), end = offset(g + 1);
    if (start > end || end > glyf.size()) return std::nullopt;
    return glyf.mid(start, end - start);
  };

  // Glyph 0 (shown for a missing character) and the parts of composite glyphs, transitively.
  std::set<unsigned> kept = {0};
  std::vector<unsigned> pending(glyphs.begin(), glyphs.end());
  while (!pending.empty()) {
    const unsigned g = pending.back();
    pending.pop_back();
    if (g >= glyphCount || !kept.insert(g).second) continue;
    const auto data = outline(g);
    if (!data) return {};
    for (unsigned part : components(*data)) pending.push_back(part);
  }

  // Glyph ids stay as they are; the ids past the last kept glyph go, with their loca and hmtx
  // entries (most of a subset's bytes for a font of thousands of glyphs).
  const unsigned keptCount = *kept.rbegin() + 1;
  QByteArray& maxp = tables["maxp"];
  QByteArray& hhea = tables["hhea"];
  QByteArray& hmtx = tables["hmtx"];
  if (hhea.size() < 36) return {};
  const unsigned longMetrics = u16(hhea, 34);
  const unsigned newLongMetrics = std::min(longMetrics, keptCount);
  const qsizetype hmtxSize = qsizetype(newLongMetrics) * 4 + qsizetype(keptCount - newLongMetrics) * 2;
  if (longMetrics == 0 || hmtx.size() < hmtxSize) return {};
  hmtx.truncate(hmtxSize);
  maxp.detach();
  qToBigEndian(quint16(keptCount), maxp.data() + 4);
  hhea.detach();
  qToBigEndian(quint16(newLongMetrics), hhea.data() + 34);

  QByteArray newGlyf, newLoca;
  for (unsigned g = 0; g < keptCount; ++g) {
    put32(newLoca, quint32(newGlyf.size()));
    if (!kept.count(g)) continue;
    const auto data = outline(g);
    if (!data) return {};
    newGlyf += *data;
    while (newGlyf.size() % 4) newGlyf.append('\0');
  }
  put32(newLoca, quint32(newGlyf.size()));
  tables["glyf"] = newGlyf;
  tables["loca"] = newLoca;
  head[50] = 0;
  head[51] = 1;                             // long loca offsets
  head.replace(8, 4, QByteArray(4, '\0'));  // checkSumAdjustment, set below

  QMap<QByteArray, QByteArray> out;
  for (const char* tag : {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"})
    if (tables.contains(tag)) out.insert(tag, tables.value(tag));
  const quint16 count = quint16(out.size());
  quint16 power = 1, log2 = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  QByteArray file;
  put32(file, 0x00010000);
  put16(file, count);
  put16(file, quint16(power * 16));
  put16(file, log2);
  put16(file, quint16(count * 16 - power * 16));
  qsizetype dataAt = 12 + 16 * count;
  QByteArray data;
  qsizetype headAt = 0;
  for (auto it = out.constBegin(); it != out.constEnd(); ++it) {
    if (it.key() == "head") headAt = dataAt + data.size();
    file += it.key();
    put32(file, checksum(it.value()));
    put32(file, quint32(dataAt + data.size()));
    put32(file, quint32(it.value().size()));
    data += it.value();
    while (data.size() % 4) data.append('\0');
  }
  file += data;
  const quint32 adjustment = 0xB1B0AFBA - checksum(file);
  qToBigEndian(adjustment, file.data() + headAt + 8);
  return file;
}

}  // namespace impresso
