#pragma once
// Where the command line finds the receipt template.
#include <QString>

namespace impresso::cli {

// The default template of an installation: templates/comprovante.fr3 in its data folder.
QString installedTemplatePath();

// The template to use: the given file (which must exist), else "comprovante.fr3" of the current
// folder, else the installed one. Throws Error naming what was looked for.
QString findTemplate(const QString& given);

}  // namespace impresso::cli
