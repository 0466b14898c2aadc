#pragma once
// A font file as fontconfig picks it for a family and weight (font_match.h), read with FreeType:
// the metrics the text layout needs and the glyphs a PDF embeds. Needs no Qt Gui, so a command
// that writes PDF starts without a GUI platform or Qt's font database.
#include <QByteArray>
#include <QString>
#include <memory>

namespace impresso {

class FontFile {
 public:
  // The file fontconfig matches best for the family (monospaced fonts stand in for a missing
  // one, as for a typewriter style hint), bold or regular. Throws Error when none is found or
  // FreeType cannot read it.
  static std::shared_ptr<const FontFile> match(const QString& family, bool bold);
  ~FontFile();
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

  const QString& path() const { return m_path; }
  // The face inside the file: a collection (.ttc) holds several.
  int faceIndex() const { return m_faceIndex; }
  // The PostScript name, as a PDF names the font.
  const QByteArray& postScriptName() const { return m_postScriptName; }
  // The font file's bytes, for embedding.
  const QByteArray& data() const { return m_data; }

  // Design metrics in font units (hhea, or OS/2 where it asks to be preferred).
  int unitsPerEm() const { return m_unitsPerEm; }
  int ascender() const { return m_ascender; }
  int descender() const { return m_descender; }  // positive, below the baseline
  // The bounding box of all glyphs in font units: left, bottom, right, top.
  int boundingBox(int side) const;
  bool isFixedPitch() const;
  // Whether the glyphs are TrueType outlines, which a PDF 1.4 can embed (FontFile2).
  bool hasTrueTypeOutlines() const;

  // The glyph of a character, 0 when the font has none.
  unsigned glyphIndex(char32_t c) const;
  // The unhinted advance of a glyph in font units.
  int advance(unsigned glyph) const;
  // How far the glyph's outline reaches past its advance in font units (0 when it does not).
  int inkOverhang(unsigned glyph) const;

 private:
  FontFile() = default;
  void readMetrics();

  struct Handles;
  std::unique_ptr<Handles> m_handles;
  QString m_path;
  int m_faceIndex = 0;
  QByteArray m_data;
  QByteArray m_postScriptName;
  int m_unitsPerEm = 0, m_ascender = 0, m_descender = 0;
};

}  // namespace impresso
