#pragma once
#include <QString>

namespace impresso {

// The part of S between the first occurrence of A and the next occurrence of B after it; empty
// when B does not follow. When A does not occur, the search for B starts at the beginning of S.
QString textBetween(const QString& S, const QString& A, const QString& B);

}  // namespace impresso
