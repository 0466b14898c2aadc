/*
 * Writes prepared pages as a PDF 1.4 file whose text is shown glyph by glyph in embedded, subset
 * TrueType fonts. pdfDocument first turns every run into a content stream, gathering for each
 * family and weight the glyphs shown and the characters behind them. Only then are the fonts
 * written, since every page's resources name all of them. PdfBuilder hands out object numbers
 * ahead of writing, records each object's byte offset and ends with the cross-reference table and
 * trailer.
 */
#include "reports/pdf_document.h"

#include <zlib.h>

#include <QMap>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "reports/font_file.h"
#include "reports/font_subset.h"
#include "reports/monospaced_layout.h"

namespace impresso {
namespace {

// Layout units are 1/96 inch and PDF points 1/72 inch, so 100 units are 75 points.
constexpr double kPointsPerUnit = 72.0 / 96.0;
constexpr double kPointsPerMm = 72.0 / 25.4;

// Fixed decimals with trailing zeros and a bare point removed: 1.5 gives "1.5", 2.0 gives "2", and
// -0.0001 rounds to "-0.000", which ends as "0" rather than "-0".
QByteArray number(double v, int decimals = 3) {
  QByteArray s = QByteArray::number(v, 'f', decimals);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  return s == "-0" ? QByteArray("0") : s;
}

// Upper-case hex padded to at least four digits: 65 gives "0041", and values above FFFF keep all
// their digits.
QByteArray hex4(unsigned v) { return QByteArray::number(v, 16).rightJustified(4, '0').toUpper(); }

QByteArray deflated(const QByteArray& data) {
  // compressBound is the worst-case size, so the buffer always suffices; the actual length comes
  // back in size and the excess is cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
    throw Error(QStringLiteral("Não foi possível comprimir o PDF"));
  out.truncate(static_cast<qsizetype>(size));
  return out;
}

// A text string as UTF-16BE with its byte-order mark, in hex.
QByteArray textString(const QString& s) {
  QByteArray out = "<FEFF";
  for (QChar c : s) out += hex4(c.unicode());
  return out + '>';
}

// One font as the document uses it: the glyphs it shows and the characters they stand for.
struct UsedFont {
  std::shared_ptr<const FontFile> file;
  QByteArray resourceName;
  // Glyph id to the text it stands for, ordered so the widths and the ToUnicode map list glyphs in
  // ascending order.
  std::map<unsigned, QString> glyphText;
};

class PdfBuilder {
 public:
  // Object numbers are handed out before the objects are written, so they can refer ahead.
  int reserve() { return ++m_count; }
  void object(int id, const QByteArray& body) {
    // The byte offset where the object starts, which the cross-reference table needs.
    m_offsets[id] = m_out.size();
    m_out += QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n";
  }
  void stream(int id, const QByteArray& dictionary, const QByteArray& data) {
    const QByteArray packed = deflated(data);
    object(id, "<<" + dictionary + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) +
                   ">>\nstream\n" + packed + "\nendstream");
  }
  QByteArray finish(int catalog, int info) {
    const qsizetype xref = m_out.size();
    // Entry 0 heads the free list and ids run from 1 to m_count, so /Size is m_count + 1.
    m_out += "xref\n0 " + QByteArray::number(m_count + 1) + "\n0000000000 65535 f \n";
    for (int id = 1; id <= m_count; ++id)
      m_out += QByteArray::number(m_offsets.value(id)).rightJustified(10, '0') + " 00000 n \n";
    m_out += "trailer\n<< /Size " + QByteArray::number(m_count + 1) + " /Root " +
             QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n" +
             QByteArray::number(xref) + "\n%%EOF\n";
    return m_out;
  }

 private:
  QByteArray m_out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  QMap<int, qsizetype> m_offsets;
  int m_count = 0;
};

QByteArray ref(int id) { return QByteArray::number(id) + " 0 R"; }

// The ToUnicode map: each glyph shown back to its characters.
QByteArray toUnicodeMap(const UsedFont& font) {
  QByteArray map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Entries go in blocks of at most 100, so 250 glyphs give blocks of 100, 100 and 50; with no
  // glyphs, no block is written.
  auto it = font.glyphText.begin();
  while (it != font.glyphText.end()) {
    QByteArray block;
    int n = 0;
    for (; it != font.glyphText.end() && n < 100; ++it, ++n) {
      block += '<' + hex4(it->first) + "> <";
      for (QChar c : it->second) block += hex4(c.unicode());
      block += ">\n";
    }
    map += QByteArray::number(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Six capital letters that tell one subset of a font from another, from the glyphs it holds.
QByteArray subsetTag(const std::set<unsigned>& glyphs) {
  quint32 hash = 2166136261u;  // FNV-1a
  for (unsigned glyph : glyphs) hash = (hash ^ glyph) * 16777619u;
  QByteArray tag;
  // Each letter is the hash's remainder by 26, and the hash is then divided by 26 for the next
  // letter.
  for (int i = 0; i < 6; ++i, hash /= 26) tag += char('A' + hash % 26);
  return tag;
}

// The font's objects; returns the Type0 font's object number.
int writeFont(PdfBuilder& pdf, const UsedFont& font) {
  const FontFile& file = *font.file;
  // All five ids are reserved first, so the objects can refer to each other whatever order they
  // are written in.
  const int type0 = pdf.reserve(), cidFont = pdf.reserve(), descriptor = pdf.reserve(),
            fontFile = pdf.reserve(), toUnicode = pdf.reserve();
  // PDF glyph space is 1000 per em: with 2048 units per em, an advance of 1229 becomes 1229 × 1000
  // / 2048 ≈ 600.1, which rounds to 600.
  const double toThousandths = 1000.0 / file.unitsPerEm();
  const auto scaled = [&](int units) { return number(std::round(units * toThousandths)); };
  // Only the glyphs shown, of the face fontconfig chose, under a name tagged as a subset.
  std::set<unsigned> shown;
  for (const auto& [glyph, text] : font.glyphText) shown.insert(glyph);
  const QByteArray program = fontSubset(file.data(), file.faceIndex(), shown);
  // Never the whole file in its place: it may be a collection of many fonts. Qt lays it out then.
  if (program.isEmpty())
    throw NeedsFontLayout(QStringLiteral("a fonte \"%1\" não pôde ser reduzida aos caracteres do comprovante")
                              .arg(file.path()));
  // The Type0 font, the CID font and the descriptor all share this tagged name.
  const QByteArray name = subsetTag(shown) + '+' + file.postScriptName();
  pdf.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                        " /Encoding /Identity-H /DescendantFonts [" + ref(cidFont) + "] /ToUnicode " +
                        ref(toUnicode) + " >>");
  QByteArray widths;
  for (const auto& [glyph, text] : font.glyphText)
    widths += QByteArray::number(glyph) + " [" + scaled(file.advance(glyph)) + "] ";
  pdf.object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                          " /FontDescriptor " +
                          ref(descriptor) + " /CIDToGIDMap /Identity /W [" + widths + "] >>");
  // Flag 4 marks the font as symbolic and flag 1 as fixed pitch, so a monospaced font gets 5.
  const QByteArray flags = QByteArray::number(4 | (file.isFixedPitch() ? 1 : 0));  // symbolic, fixed pitch
  // The descent is written with a minus sign because FontFile keeps the descender positive below
  // the baseline.
  pdf.object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + flags + " /FontBBox [" +
                             scaled(file.boundingBox(0)) + ' ' + scaled(file.boundingBox(1)) + ' ' +
                             scaled(file.boundingBox(2)) + ' ' + scaled(file.boundingBox(3)) +
                             "] /ItalicAngle 0 /Ascent " + scaled(file.ascender()) + " /Descent -" +
                             scaled(file.descender()) + " /CapHeight " + scaled(file.ascender()) +
                             " /StemV 80 /FontFile2 " + ref(fontFile) + " >>");
  pdf.stream(fontFile, " /Length1 " + QByteArray::number(program.size()), program);
  pdf.stream(toUnicode, QByteArray(), toUnicodeMap(font));
  return type0;
}

}  // namespace

QByteArray pdfDocument(const QVector<PreparedPage>& pages, const QString& title) {
  // The fonts first: each page's text names them.
  std::map<std::pair<QString, bool>, UsedFont> fonts;
  QVector<QByteArray> contents;
  for (const PreparedPage& page : pages) {
    // Whole points, as QPdfWriter sizes a page.
    const double pageHeight = std::round(page.heightMm * kPointsPerMm);
    QByteArray content;
    for (const PreparedLine& line : page.lines) {
      for (const TextRun& run : line.runs) {
        // Looking up a key inserts an empty entry, and its null file marks it as not yet matched.
        UsedFont& font = fonts[{line.fontFamily, run.bold}];
        if (!font.file) {
          font.file = FontFile::match(line.fontFamily, run.bold);
          // Only fonts with glyf outlines can go into FontFile2; other fonts throw
          // NeedsFontLayout, the error saying the text needs Qt's text layout.
          if (!font.file->hasTrueTypeOutlines())
            throw NeedsFontLayout(
                QStringLiteral("a fonte \"%1\" não tem contornos TrueType").arg(font.file->path()));
          // The name is set after insertion, so the first font is F1 and the second F2.
          font.resourceName = "F" + QByteArray::number(fonts.size());
        }
        QByteArray glyphs;
        for (char32_t c : QStringView(run.text).toUcs4()) {
          const unsigned glyph = font.file->glyphIndex(c);
          glyphs += hex4(glyph);
          // Glyph 0 is still written but gets no ToUnicode entry; for a glyph that repeats, the
          // first character is kept.
          if (glyph != 0) font.glyphText.try_emplace(glyph, QString::fromUcs4(&c, 1));
        }
        // A size of 0 or less falls back to 8 points, the same default the monospaced layout uses.
        const double size = line.fontSize > 0 ? line.fontSize : 8;
        // Each glyph one cell of the layout on from the last, as QPdfWriter places them: the
        // layout's cell is in whole 1/64 pixels, a little off the font's own width.
        const double fontAdvance =
            font.file->advance(font.file->glyphIndex(U' ')) * size / font.file->unitsPerEm();
        // Tc adds this difference to every glyph. At 8 points with an advance of 1229 of 2048
        // units, the font gives 4.80078 points, while the layout gives 79.8125 px, or 4.78875
        // points, so the spacing is -0.01203. Proportional fonts get 0.
        const double spacing =
            font.file->isFixedPitch()
                ? monospacedMetrics(*font.file, size).advance * kPointsPerUnit - fontAdvance
                : 0;
        // The text matrix puts the baseline at the line's top plus its ascent, measured down from
        // the top of the page, since PDF y grows upward.
        content += "BT /" + font.resourceName + ' ' + number(size) + " Tf " + number(spacing, 5) +
                   " Tc 1 0 0 1 " + number((line.x + run.x) * kPointsPerUnit) + ' ' +
                   number(pageHeight - (line.y + line.ascent) * kPointsPerUnit) + " Tm <" + glyphs +
                   "> Tj ET\n";
      }
    }
    contents.append(content);
  }

  PdfBuilder pdf;
  // The catalog, page tree and info take ids 1 to 3, then come five ids per font, then a page and
  // content pair for each page.
  const int catalog = pdf.reserve(), pageTree = pdf.reserve(), info = pdf.reserve();
  QByteArray fontResources;
  for (const auto& [key, font] : fonts)
    fontResources += '/' + font.resourceName + ' ' + ref(writeFont(pdf, font)) + ' ';
  QByteArray kids;
  for (qsizetype i = 0; i < pages.size(); ++i) {
    const PreparedPage& page = pages.at(i);
    const int pageId = pdf.reserve(), contentId = pdf.reserve();
    kids += ref(pageId) + ' ';
    pdf.object(pageId, "<< /Type /Page /Parent " + ref(pageTree) + " /MediaBox [0 0 " +
                           number(std::round(page.widthMm * kPointsPerMm)) + ' ' +
                           number(std::round(page.heightMm * kPointsPerMm)) + "] /Resources << /Font << " +
                           fontResources + ">> >> /Contents " + ref(contentId) + " >>");
    pdf.stream(contentId, QByteArray(), contents.at(i));
  }
  pdf.object(pageTree,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
  pdf.object(catalog, "<< /Type /Catalog /Pages " + ref(pageTree) + " >>");
  pdf.object(info, "<< /Title " + textString(title) + " /Creator " + textString(QStringLiteral("Impresso")) +
                       " /Producer " + textString(QStringLiteral("Impresso")) + " >>");
  return pdf.finish(catalog, info);
}

}  // namespace impresso
