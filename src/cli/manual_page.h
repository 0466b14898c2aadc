#pragma once
// The manual page impresso(1), made from the help text so that the two never say different things:
// the Portuguese page from `impresso --help` itself, the English one from its translation.
#include <QString>

namespace impresso::cli {

enum class ManualLanguage { English, Portuguese };

// The help text in the man macros. The help's layout is the markup: "Uso:" or "Usage:" opens the
// synopsis (its lines kept as they are), a line at the left margin ending in ":" a section,
// "command: text" at the margin a subsection, "  term   text" an entry (its continuation lines
// indented further; a term too long for its column stands on a line of its own), other lines at
// the margin paragraphs.
QString manualPage(const QString& help, const QString& version, const QString& date, ManualLanguage language);

// The English translation of helpTextFor() (command_line.h), line by line in the same layout.
QString englishHelpTextFor(const QString& installedTemplate, const QString& storeFolder,
                           const QString& registryFile);

}  // namespace impresso::cli
