#pragma once
// A TrueType collection (.ttc) made of whole font files, as a system with CJK or Noto fonts
// has them: each font's table directory in the collection, its tables' offsets moved along.
#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

inline constexpr char kMonoFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr char kMonoBoldFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// The collection of the given font files, face i being file i; empty when one cannot be read.
QByteArray fontCollection(const QList<QString>& files);

}  // namespace testsupport
