#include "common/text.h"

#include <algorithm>

namespace impresso {

QString trimControl(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text.at(begin).unicode() <= 32) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

QString textBetween(const QString& text, const QString& start, const QString& end) {
  const qsizetype startAt = text.indexOf(start);
  // Without the start marker the search begins one character short of where a marker at the
  // very beginning would end.
  const qsizetype from = startAt < 0 ? std::max<qsizetype>(0, start.size() - 1) : startAt + start.size();
  const QString rest = text.mid(from);
  const qsizetype endAt = rest.indexOf(end);
  return endAt < 0 ? QString() : rest.left(endAt);
}

}  // namespace impresso
