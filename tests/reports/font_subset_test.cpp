// A font cut down for embedding by HarfBuzz: the glyphs shown keep their outlines and ids, the
// others are empty, FreeType reads the result as the same font, and a face of a collection comes
// out as that one font alone.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "reports/font_subset.h"
#include "support/font_collection.h"

using impresso::fontSubset;

namespace {

QByteArray fileBytes(const char* name) {
  QFile file(QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const QByteArray& bytes, int index = 0) : m_bytes(bytes) {
    FT_Init_FreeType(&m_library);
    if (FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(m_bytes.constData()), m_bytes.size(),
                           index, &m_face) != 0)
      m_face = nullptr;
  }
  ~FreeTypeFace() {
    if (m_face) FT_Done_Face(m_face);
    FT_Done_FreeType(m_library);
  }
  FT_Face face() const { return m_face; }
  unsigned glyph(char32_t c) const { return FT_Get_Char_Index(m_face, c); }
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
  QByteArray postScriptName() const { return FT_Get_Postscript_Name(m_face); }

 private:
  QByteArray m_bytes;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

TEST(FontSubset, KeepsTheShownGlyphsWithTheirIdsAndEmptiesTheRest) {
  const QByteArray whole = fileBytes(testsupport::kMonoFont);
  const FreeTypeFace original(whole);
  ASSERT_TRUE(original.face());
  const unsigned a = original.glyph('a'), b = original.glyph('b');
  // A precomposed letter that the font may build from parts.
  const unsigned aTilde = original.glyph(0xE3);

  const QByteArray subset = fontSubset(whole, 0, {a, aTilde});
  ASSERT_FALSE(subset.isEmpty());
  EXPECT_LT(subset.size(), whole.size() / 4);
  const FreeTypeFace cut(subset);
  ASSERT_TRUE(cut.face());
  // Ids unchanged: the PDF's text names glyphs by their ids in the whole font.
  EXPECT_GT(cut.face()->num_glyphs, long(std::max(a, aTilde)));
  EXPECT_EQ(cut.advance(aTilde), original.advance(aTilde));
  EXPECT_EQ(cut.outlinePoints(a), original.outlinePoints(a));
  EXPECT_EQ(cut.outlinePoints(aTilde), original.outlinePoints(aTilde));
  EXPECT_GT(cut.outlinePoints(a), 0);
  EXPECT_EQ(cut.outlinePoints(b), 0);
  EXPECT_EQ(cut.outlinePoints(0), original.outlinePoints(0));  // the missing-glyph box stays
}

// The face asked for, alone: never the collection, never its first face.
TEST(FontSubset, CutsTheFaceAskedForOutOfACollection) {
  const QByteArray collection =
      testsupport::fontCollection({testsupport::kMonoFont, testsupport::kMonoBoldFont});
  ASSERT_FALSE(collection.isEmpty());
  const FreeTypeFace regular(collection, 0), bold(collection, 1);
  ASSERT_TRUE(regular.face() && bold.face());
  ASSERT_EQ(bold.postScriptName(), "DejaVuSansMono-Bold");
  const unsigned a = bold.glyph('a');
  ASSERT_NE(bold.outlinePoints(a), regular.outlinePoints(regular.glyph('a')));

  const QByteArray subset = fontSubset(collection, 1, {a});
  ASSERT_FALSE(subset.isEmpty());
  EXPECT_FALSE(subset.startsWith("ttcf"));
  EXPECT_LT(subset.size(), fileBytes(testsupport::kMonoBoldFont).size() / 4);
  const FreeTypeFace cut(subset);
  ASSERT_TRUE(cut.face());
  EXPECT_EQ(cut.face()->num_faces, 1);
  EXPECT_EQ(cut.postScriptName(), "DejaVuSansMono-Bold");
  EXPECT_EQ(cut.outlinePoints(a), bold.outlinePoints(a));

  EXPECT_TRUE(fontSubset(collection, 2, {a}).isEmpty()) << "no third face";
}

TEST(FontSubset, RefusesWhatIsNoFont) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a font"), QByteArray(200, '\xFF'),
                                  fileBytes(testsupport::kMonoFont).left(300)}) {
    SCOPED_TRACE(bytes.size());
    EXPECT_TRUE(fontSubset(bytes, 0, {1, 2}).isEmpty());
  }
  EXPECT_TRUE(fontSubset(fileBytes(testsupport::kMonoFont), -1, {1}).isEmpty());
}

}  // namespace
