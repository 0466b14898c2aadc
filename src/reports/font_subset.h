#pragma once
// A TrueType font cut down to the glyphs a document shows, for embedding: the same glyph ids,
// metrics and hinting programs, the outlines of the other glyphs left empty.
#include <QByteArray>
#include <set>

namespace impresso {

// The subset of a TrueType (glyf) font with the glyphs given, glyph 0 and the parts of composite
// glyphs; the tables a PDF's FontFile2 needs (head, hhea, hmtx, maxp, loca, glyf, cvt, fpgm,
// prep). Empty when the font cannot be read as TrueType: embed it whole then.
QByteArray trueTypeSubset(const QByteArray& font, const std::set<unsigned>& glyphs);

}  // namespace impresso
