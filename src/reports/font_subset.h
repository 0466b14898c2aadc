#pragma once
// A font cut down to the glyphs a document shows, for embedding, by HarfBuzz's subsetter: the same
// glyph ids (a PDF's text names glyphs by id), metrics and hinting, the other glyphs left empty.
#include <QByteArray>
#include <set>

namespace impresso {

// The subset of face faceIndex of the font file (a single font, or one face of a collection) with
// the glyphs given and glyph 0: always a single font, never a collection. Empty when HarfBuzz
// cannot read or cut the face.
QByteArray fontSubset(const QByteArray& fontFile, int faceIndex, const std::set<unsigned>& glyphs);

}  // namespace impresso
