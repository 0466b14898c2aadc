#include "common/text_between.h"

#include <algorithm>

namespace impresso {

QString textBetween(const QString& S, const QString& A, const QString& B) {
  const qsizetype p = S.indexOf(A);
  // A missing start marker counts as position 0 of a 1-based search, so the rest starts at
  // character length(A) (1-based).
  const qsizetype from = p < 0 ? std::max<qsizetype>(0, A.size() - 1) : p + A.size();
  const QString rest = S.mid(from);
  const qsizetype q = rest.indexOf(B);
  return q < 0 ? QString() : rest.left(q);
}

}  // namespace impresso
