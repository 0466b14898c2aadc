// A TrueType font cut down for embedding: the glyphs shown keep their outlines and ids, the others
// are empty, and FreeType reads the result as the same font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "reports/font_subset.h"

using impresso::trueTypeSubset;

namespace {

const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const QByteArray& bytes) : m_bytes(bytes) {
    FT_Init_FreeType(&m_library);
    if (FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(m_bytes.constData()), m_bytes.size(),
                           0, &m_face) != 0)
      m_face = nullptr;
  }
  ~FreeTypeFace() {
    if (m_face) FT_Done_Face(m_face);
    FT_Done_FreeType(m_library);
  }
  FT_Face face() const { return m_face; }
  FT_Fixed advance(unsigned glyph) const {
    FT_Fixed value = -1;
    FT_Get_Advance(m_face, glyph, FT_LOAD_NO_SCALE, &value);
    return value;
  }
  // The points of the glyph's outline, -1 when it cannot be loaded.
  int outlinePoints(unsigned glyph) const {
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return -1;
    return m_face->glyph->outline.n_points;
  }

 private:
  QByteArray m_bytes;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

TEST(FontSubset, KeepsTheShownGlyphsAndEmptiesTheRest) {
  QFile file(kFontFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  const FreeTypeFace original(whole);
  ASSERT_TRUE(original.face());
  const unsigned a = FT_Get_Char_Index(original.face(), 'a'), b = FT_Get_Char_Index(original.face(), 'b');
  // A precomposed letter that the font may build from parts.
  const unsigned aTilde = FT_Get_Char_Index(original.face(), 0xE3);

  const QByteArray subset = trueTypeSubset(whole, {a, aTilde});
  ASSERT_FALSE(subset.isEmpty());
  EXPECT_LT(subset.size(), whole.size() / 4);
  const FreeTypeFace cut(subset);
  ASSERT_TRUE(cut.face());
  // Ids unchanged, the ids after the last one shown gone.
  EXPECT_GT(cut.face()->num_glyphs, long(std::max(a, aTilde)));
  EXPECT_LT(cut.face()->num_glyphs, original.face()->num_glyphs);
  EXPECT_EQ(cut.advance(aTilde), original.advance(aTilde));
  EXPECT_EQ(cut.outlinePoints(a), original.outlinePoints(a));
  EXPECT_EQ(cut.outlinePoints(aTilde), original.outlinePoints(aTilde));
  EXPECT_GT(cut.outlinePoints(a), 0);
  EXPECT_EQ(cut.outlinePoints(b), 0);
  EXPECT_EQ(cut.outlinePoints(0), original.outlinePoints(0));  // the missing-glyph box stays
}

TEST(FontSubset, RefusesWhatIsNoTrueTypeFont) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a font"), QByteArray(200, '\xFF')})
    EXPECT_TRUE(trueTypeSubset(bytes, {1, 2}).isEmpty());
  // A table directory pointing past the end of the file.
  QByteArray truncated(12 + 16, '\0');
  truncated[5] = 1;
  truncated.replace(12, 4, "glyf");
  truncated[12 + 11] = 100;
  truncated[12 + 15] = 100;
  EXPECT_TRUE(trueTypeSubset(truncated, {1}).isEmpty());
}

}  // namespace
