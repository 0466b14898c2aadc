#pragma once
// The per-user store folder, where a program started from the menu keeps its files (template,
// settings, print journal). Started any other way, the program works in its current folder.
#include <QString>

namespace impresso {

// The receipt template's file in a store folder.
inline const QString kTemplateFileName = QStringLiteral("comprovante.fr3");

// $XDG_DATA_HOME/impresso.
QString storeFolderPath();

// Creates the store folder when missing (readable by the user alone), copies templateSource into
// it when it has no template yet, and makes it the working directory. A missing templateSource
// is no error: the start-up check names the missing template. Throws Error.
void enterStoreFolder(const QString& templateSource);

}  // namespace impresso
