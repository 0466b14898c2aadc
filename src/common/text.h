#pragma once
#include <QString>

namespace impresso {

// Removes characters of code 32 or below (blanks and control characters) from both ends.
QString trimControl(const QString& text);

}  // namespace impresso
