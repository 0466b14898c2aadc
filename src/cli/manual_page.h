#pragma once
// The manual page impresso(1), made from the help text so that the two never say different things.
#include <QString>

namespace impresso::cli {

// The help text in the man macros. The help's layout is the markup: "Uso:" opens the synopsis (its
// lines kept as they are), a line at the left margin ending in ":" a section, "command: text" at
// the margin a subsection, "  term   text" an entry (its continuation lines indented further),
// other lines at the margin paragraphs.
QString manualPage(const QString& help, const QString& version, const QString& date);

}  // namespace impresso::cli
