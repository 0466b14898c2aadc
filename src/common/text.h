#pragma once
// Small text helpers shared by the receipt and the settings.
#include <QString>

namespace impresso {

// Removes characters of code 32 or below (blanks and control characters) from both ends.
QString trimControl(const QString& text);

// The part of text between the first occurrence of start and the next occurrence of end after
// it; empty when end does not follow. When start does not occur, the search for end begins at
// position start.size() - 1 (at 0 for an empty or one-character start).
QString textBetween(const QString& text, const QString& start, const QString& end);

}  // namespace impresso
