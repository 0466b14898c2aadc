#include "reports/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <QFile>
#include <QHash>
#include <QMutex>
#include <algorithm>

#include "common/error.h"
#include "reports/font_match.h"

namespace impresso {

struct FontFile::Handles {
  QFile file;  // mapped: its bytes stay while it is open
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontFile::~FontFile() = default;

std::shared_ptr<const FontFile> FontFile::match(const QString& family, bool bold) {
  // A receipt asks for the same one or two fonts on every line.
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<const FontFile>> cache;
  const QString key = family + (bold ? QStringLiteral("\nbold") : QStringLiteral("\nregular"));
  const QMutexLocker lock(&mutex);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;

  const std::optional<FontMatch> match = matchFont(family, bold);
  if (!match) throw Error(QStringLiteral("Nenhuma fonte foi encontrada para \"%1\"").arg(family));
  const QString& path = match->file;
  std::shared_ptr<FontFile> font(new FontFile);
  font->m_path = path;
  font->m_faceIndex = match->faceIndex;
  font->m_handles = std::make_unique<Handles>();
  // Mapped, not read: a receipt needs a few glyphs of a file of hundreds of kilobytes.
  QFile& file = font->m_handles->file;
  file.setFileName(path);
  const uchar* bytes = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
  if (!bytes)
    throw Error(QStringLiteral("Não foi possível ler a fonte \"%1\": %2").arg(path, file.errorString()));
  font->m_data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file.size());
  const auto unreadable = [&] { return Error(QStringLiteral("A fonte \"%1\" não pôde ser lida").arg(path)); };
  if (FT_Init_FreeType(&font->m_handles->library) != 0) throw unreadable();
  // FreeType reads from the bytes kept for embedding: the file is read once.
  if (FT_New_Memory_Face(font->m_handles->library, reinterpret_cast<const FT_Byte*>(font->m_data.constData()),
                         font->m_data.size(), font->m_faceIndex, &font->m_handles->face) != 0 ||
      !FT_IS_SCALABLE(font->m_handles->face))
    throw unreadable();
  font->readMetrics();
  cache.insert(key, font);
  return font;
}

void FontFile::readMetrics() {
  FT_Face face = m_handles->face;
  m_unitsPerEm = face->units_per_EM;
  m_ascender = face->ascender;
  m_descender = -face->descender;
  // A PDF name: whatever the font file says, only characters that need no escaping.
  if (const char* name = FT_Get_Postscript_Name(face))
    for (const char* c = name; *c && m_postScriptName.size() < 127; ++c)
      if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' ||
          *c == '_' || *c == '.' || *c == '+')
        m_postScriptName += *c;
  if (m_postScriptName.isEmpty()) m_postScriptName = "Font";
  // Qt's font engines take the hhea values and let OS/2 override them: the typographic values
  // where the font asks for them, else the Windows ones.
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
      hhea && (hhea->Ascender != 0 || hhea->Descender != 0)) {
    m_ascender = hhea->Ascender;
    m_descender = -hhea->Descender;
  }
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF) {
    constexpr FT_UShort kUseTypoMetrics = 1 << 7;
    if (os2->fsSelection & kUseTypoMetrics) {
      if (os2->sTypoAscender != 0 || os2->sTypoDescender != 0) {
        m_ascender = os2->sTypoAscender;
        m_descender = -os2->sTypoDescender;
      }
    } else if (os2->usWinAscent != 0 || os2->usWinDescent != 0) {
      m_ascender = os2->usWinAscent;
      m_descender = os2->usWinDescent;
    }
  }
}

bool FontFile::isFixedPitch() const { return FT_IS_FIXED_WIDTH(m_handles->face); }

int FontFile::boundingBox(int side) const {
  const FT_BBox& box = m_handles->face->bbox;
  const FT_Pos sides[] = {box.xMin, box.yMin, box.xMax, box.yMax};
  return static_cast<int>(sides[side & 3]);
}

bool FontFile::hasTrueTypeOutlines() const {
  FT_ULong length = 0;
  return FT_Load_Sfnt_Table(m_handles->face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0 &&
         length > 0;
}

unsigned FontFile::glyphIndex(char32_t c) const { return FT_Get_Char_Index(m_handles->face, c); }

int FontFile::advance(unsigned glyph) const {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(m_handles->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0) return 0;
  return static_cast<int>(advance);
}

int FontFile::inkOverhang(unsigned glyph) const {
  FT_Face face = m_handles->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
  const FT_Glyph_Metrics& m = face->glyph->metrics;
  return static_cast<int>(std::max<FT_Pos>(0, m.horiBearingX + m.width - m.horiAdvance));
}

}  // namespace impresso
