// The font file fontconfig picks, remembered between runs: a run answers from the cache only
// while fontconfig would still give the same answer, and a cache it cannot use costs nothing but
// the time to ask fontconfig.
#include "reports/font_match.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <utility>

using impresso::FontMatch;
using impresso::FontMatcher;

namespace {

const QString kSystemFonts = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
const QString kMono = QStringLiteral("DejaVuSansMono.ttf");
const QString kSans = QStringLiteral("DejaVuSans.ttf");

// A fontconfig of the test's own: one font folder holding DejaVu Sans Mono, a cache folder of
// its own, and no system or user configuration.
class FontMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_hadConfig = qEnvironmentVariableIsSet("FONTCONFIG_FILE");
    m_oldConfig = qgetenv("FONTCONFIG_FILE");
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("fonts")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("config")));
    addFont(kMono);
    writeConfig(QString());
    qputenv("FONTCONFIG_FILE", QFile::encodeName(configFile()));
  }
  void TearDown() override {
    if (m_hadConfig)
      qputenv("FONTCONFIG_FILE", m_oldConfig);
    else
      qunsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
  }

  QString path(const QString& name) const { return m_dir.filePath(name); }
  QString configFile() const { return path(QStringLiteral("config/fonts.conf")); }
  QString cacheFile() const { return path(QStringLiteral("cache/impresso/font-matches")); }
  QString fontFile(const QString& name) const { return path(QStringLiteral("fonts/") + name); }

  void addFont(const QString& name) { ASSERT_TRUE(QFile::copy(kSystemFonts + name, fontFile(name))); }
  void writeConfig(const QString& rules) {
    QFile file(configFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        QStringLiteral(
            "<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir>%3</fontconfig>\n")
            .arg(path(QStringLiteral("fonts")), path(QStringLiteral("fontconfig-cache")), rules)
            .toUtf8());
  }

  // One run of the command: fontconfig starts afresh, the cache is read anew.
  FontMatch run(const QString& family, bool bold = false, const QString& cache = QString()) {
    FcInitReinitialize();
    FontMatcher matcher(cache.isEmpty() ? cacheFile() : cache);
    return matcher.match(family, bold);
  }

  // What fontconfig alone answers now.
  QString fontconfigAnswer(const QString& family) {
    FcInitReinitialize();
    return FontMatcher(QString()).match(family, false).file;
  }

  QTemporaryDir m_dir;
  QByteArray m_oldConfig;
  bool m_hadConfig = false;
};

TEST_F(FontMatchTest, AnswersFromTheCacheUntilWhatTheAnswerCameFromChanges) {
  const QString mono = QStringLiteral("DejaVu Sans Mono"), sans = QStringLiteral("DejaVu Sans");
  EXPECT_EQ(run(mono).file, fontFile(kMono));
  EXPECT_FALSE(run(mono).file.isEmpty());
  EXPECT_TRUE(run(mono).remembered);

  // A family not installed gets the monospaced font, remembered like any other answer.
  EXPECT_EQ(run(sans).file, fontFile(kMono));
  EXPECT_TRUE(run(sans).remembered);

  // Installed since: the font folder changed, and every answer is asked anew.
  addFont(kSans);
  FontMatch after = run(sans);
  EXPECT_EQ(after.file, fontFile(kSans));
  EXPECT_FALSE(after.remembered);
  EXPECT_FALSE(run(mono).remembered);
  EXPECT_TRUE(run(sans).remembered);
  EXPECT_TRUE(run(mono).remembered);

  // The configuration edited: the family now stands for another.
  const QString alias = QStringLiteral("Bobina");
  writeConfig(QStringLiteral(
      "<alias><family>Bobina</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>"));
  EXPECT_EQ(run(alias).file, fontFile(kMono));
  EXPECT_TRUE(run(alias).remembered);
  writeConfig(
      QStringLiteral("<alias><family>Bobina</family><prefer><family>DejaVu Sans</family></prefer></alias>"));
  after = run(alias);
  EXPECT_EQ(after.file, fontFile(kSans));
  EXPECT_FALSE(after.remembered);
  writeConfig(QString());
  after = run(alias);
  EXPECT_EQ(after.file, fontconfigAnswer(alias));
  EXPECT_FALSE(after.remembered);

  // The matched file rewritten in place (the folder's time unchanged).
  ASSERT_EQ(run(mono).file, fontFile(kMono));
  ASSERT_TRUE(run(mono).remembered);
  QFile font(fontFile(kMono));
  ASSERT_TRUE(font.open(QIODevice::ReadWrite));
  const QByteArray bytes = font.readAll();
  ASSERT_TRUE(font.seek(0));
  ASSERT_EQ(font.write(bytes), bytes.size());
  font.close();
  EXPECT_FALSE(run(mono).remembered);
}

TEST_F(FontMatchTest, AnotherEnvironmentIsAskedAnew) {
  const QString mono = QStringLiteral("DejaVu Sans Mono");
  ASSERT_FALSE(run(mono).file.isEmpty());
  ASSERT_TRUE(run(mono).remembered);
  // The same configuration under another name: fontconfig reads its variables, so the cache does.
  ASSERT_TRUE(QFile::copy(configFile(), path(QStringLiteral("config/other.conf"))));
  qputenv("FONTCONFIG_FILE", QFile::encodeName(path(QStringLiteral("config/other.conf"))));
  EXPECT_FALSE(run(mono).remembered);
  qputenv("FC_LANG", "pt-br");
  EXPECT_FALSE(run(mono).remembered);
  EXPECT_TRUE(run(mono).remembered);
  qunsetenv("FC_LANG");
}

TEST_F(FontMatchTest, ADamagedCacheIsAskedAnewAndRewritten) {
  const QString mono = QStringLiteral("DejaVu Sans Mono");
  ASSERT_TRUE(run(mono).file == fontFile(kMono));
  QFile cache(cacheFile());
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  const QByteArray whole = cache.readAll();
  cache.close();
  ASSERT_TRUE(whole.contains("\nmatch "));

  const QList<std::pair<const char*, QByteArray>> damaged = {
      {"empty", QByteArray()},
      {"not a cache", QByteArray("\x89PNG\r\n\x1a\n garbage \n")},
      {"cut short", whole.left(whole.size() - 1)},
      {"another version", QByteArray(whole).replace("matches 1", "matches 9")},
      {"a line of another kind", QByteArray(whole).replace("\nmatch ", "\nfont ")},
      {"a field too many", QByteArray(whole).replace("\nmatch 0 ", "\nmatch 0 x ")},
      // An answer naming a file whose state the cache does not hold.
      {"an unchecked answer",
       QByteArray(whole).replace("Mono " + QFile::encodeName(fontFile(kMono)).toPercentEncoding("/"),
                                 "Mono /etc/passwd")},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cache.write(bytes);
    cache.close();
    const FontMatch match = run(mono);
    EXPECT_EQ(match.file, fontFile(kMono));
    EXPECT_FALSE(match.remembered);
    EXPECT_TRUE(run(mono).remembered) << "rewritten";
  }
}

TEST_F(FontMatchTest, ACacheThatCannotBeWrittenCostsOnlyTheQuestion) {
  QFile blocker(path(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  for (const QString& cache :
       {path(QStringLiteral("not-a-folder/impresso/font-matches")), path(QStringLiteral("fonts"))}) {
    SCOPED_TRACE(cache.toStdString());
    for (int i = 0; i < 2; ++i) {
      const FontMatch match = run(QStringLiteral("DejaVu Sans Mono"), true, cache);
      EXPECT_EQ(match.file, fontFile(kMono)) << "no bold face here: the regular one";
      EXPECT_FALSE(match.remembered);
    }
  }
}

}  // namespace
