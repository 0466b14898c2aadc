#include "reports/font_subset.h"

#include <hb-subset.h>

#include <memory>

namespace impresso {
namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;
using Input = std::unique_ptr<hb_subset_input_t, InputDeleter>;

}  // namespace

QByteArray fontSubset(const QByteArray& fontFile, int faceIndex, const std::set<unsigned>& glyphs) {
  if (fontFile.isEmpty() || faceIndex < 0) return {};
  // HarfBuzz reads the caller's bytes in place; the subset is a blob of its own.
  const Blob source(hb_blob_create_or_fail(fontFile.constData(), static_cast<unsigned>(fontFile.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (!source || faceIndex >= int(hb_face_count(source.get()))) return {};
  const Face face(hb_face_create(source.get(), static_cast<unsigned>(faceIndex)));
  const Input input(hb_subset_input_create_or_fail());
  if (!face || !input || hb_face_get_glyph_count(face.get()) == 0) return {};
  hb_set_t* kept = hb_subset_input_glyph_set(input.get());
  for (unsigned glyph : glyphs) hb_set_add(kept, glyph);
  // The PDF's text and widths name the glyphs by their ids in the whole font (CIDToGIDMap
  // Identity); the missing-glyph box keeps its outline, as a viewer draws it for a lost glyph.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  const Face subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return {};
  const Blob bytes(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  return length > 0 ? QByteArray(data, qsizetype(length)) : QByteArray();
}

}  // namespace impresso
