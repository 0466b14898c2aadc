/*
 * Installs Qt's pt_BR translation once. The static QPointer remembers the installed translator and
 * clears itself if the translator is deleted, so a later call loads it again.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace impresso {

bool installQtTranslations() {
  // Set on every call, even when loading the translation fails.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  static QPointer<QTranslator> installed;
  if (installed) return true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}

}  // namespace impresso
