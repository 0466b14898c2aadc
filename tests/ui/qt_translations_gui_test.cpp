// Qt's own texts in Brazilian Portuguese, whatever locale the program starts in: the colour
// chooser, the file picker, the standard buttons and the edit boxes' context menu. Needs Qt's
// translations (qt6-translations-l10n, which scripts/install-deps installs); without them it fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "ui/qt_translations.h"

using namespace impresso;

namespace {

QStringList texts(const QWidget& window) {
  QStringList out;
  for (const QLabel* label : window.findChildren<QLabel*>()) out << label->text();
  for (const QPushButton* button : window.findChildren<QPushButton*>()) out << button->text();
  return out;
}

TEST(QtTranslations, QtsOwnWindowsSpeakBrazilianPortuguese) {
  ASSERT_TRUE(installQtTranslations()) << "qtbase_pt_BR.qm is not installed";
  EXPECT_TRUE(installQtTranslations()) << "installing again changes nothing";
  // A desktop's own dialogs would speak the desktop's language.
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));

  QColorDialog chooser;
  EXPECT_TRUE(texts(chooser).contains(QStringLiteral("Cores &básicas")))
      << texts(chooser).join(u'|').toStdString();
  EXPECT_TRUE(texts(chooser).contains(QStringLiteral("Cancelar")));

  QFileDialog picker;
  EXPECT_TRUE(texts(picker).contains(QStringLiteral("Procurar em:")))
      << texts(picker).join(u'|').toStdString();
  EXPECT_TRUE(texts(picker).contains(QStringLiteral("&Abrir")));

  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));

  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList actions;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) actions << action->text().section(u'\t', 0, 0);
  EXPECT_EQ(actions,
            (QStringList{QStringLiteral("&Desfazer"), QStringLiteral("&Refazer"), QStringLiteral("Recor&tar"),
                         QStringLiteral("&Copiar"), QStringLiteral("C&olar"), QStringLiteral("Excluir"),
                         QStringLiteral("Selecionar tudo")}));
}

}  // namespace
