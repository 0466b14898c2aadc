// The font fontconfig chooses is the one read: inside a collection, the face fontconfig names,
// for the metrics and glyphs as for the bytes embedded.
#include "reports/font_file.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/font_collection.h"

using impresso::FontFile;

namespace {

TEST(FontFileTest, TakesTheFaceFontconfigChoseInACollection) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath("fonts"));
  QFile collection(dir.filePath("fonts/mono.ttc"));
  ASSERT_TRUE(collection.open(QIODevice::WriteOnly));
  // Bold first: a reader that takes face 0 whatever fontconfig said gets the wrong weight.
  collection.write(testsupport::fontCollection({testsupport::kMonoBoldFont, testsupport::kMonoFont}));
  collection.close();
  QFile config(dir.filePath("fonts.conf"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                   .arg(dir.filePath("fonts"), dir.filePath("cache"))
                   .toUtf8());
  config.close();
  const QByteArray oldConfig = qgetenv("FONTCONFIG_FILE");
  qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
  FcInitReinitialize();

  const auto regular = FontFile::match(QStringLiteral("DejaVu Sans Mono"), false);
  const auto bold = FontFile::match(QStringLiteral("DejaVu Sans Mono"), true);
  EXPECT_EQ(regular->path(), collection.fileName());
  EXPECT_EQ(regular->faceIndex(), 1);
  EXPECT_EQ(regular->postScriptName(), "DejaVuSansMono");
  EXPECT_EQ(bold->path(), collection.fileName());
  EXPECT_EQ(bold->faceIndex(), 0);
  EXPECT_EQ(bold->postScriptName(), "DejaVuSansMono-Bold");
  EXPECT_TRUE(regular->hasTrueTypeOutlines());
  const unsigned glyph = regular->glyphIndex(U'a');
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(bold->glyphIndex(U'a'), glyph);

  if (oldConfig.isNull())
    qunsetenv("FONTCONFIG_FILE");
  else
    qputenv("FONTCONFIG_FILE", oldConfig);
  FcInitReinitialize();
}

}  // namespace
