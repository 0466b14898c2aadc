#pragma once
// The font fontconfig picks for a family and weight, asked afresh in each process: fontconfig
// reads its configuration, the font folders and the environment itself, so its answer follows
// every change to them (a font installed, a session's other XDG_DATA_DIRS).
#include <QString>
#include <optional>

namespace impresso {

struct FontMatch {
  QString file;
  int faceIndex = 0;  // the face inside a collection (.ttc); 0 for a single font file
};

// The face for a family and weight: the family itself where installed, else the system's
// monospaced font, as Qt's lookup does for a typewriter style hint. None when fontconfig finds no
// scalable font at all.
std::optional<FontMatch> matchFont(const QString& family, bool bold);

}  // namespace impresso
