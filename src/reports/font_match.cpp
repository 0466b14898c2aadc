#include "reports/font_match.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

extern char** environ;

namespace impresso {
namespace {

// The cache file: a header, what the answers depend on, then the answers, a line each; text
// fields percent-encoded, so no name or path can break a line.
//   impresso font matches 1
//   context <fontconfig's version and the environment it reads>
//   input <modification time or -> <size> <path>
//   match <0|1 for bold> <family> <file>
const QByteArray kHeader = "impresso font matches 1";

QByteArray encoded(const QString& text) { return text.toUtf8().toPercentEncoding("/"); }
QString decoded(const QByteArray& field) { return QString::fromUtf8(QByteArray::fromPercentEncoding(field)); }

// fontconfig's version and every variable it reads (its own, where its configuration and caches
// live, the language it matches for).
QByteArray fontconfigContext() {
  static const QByteArray kNames[] = {
      "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};
  std::vector<QByteArray> read;
  for (char** entry = environ; entry && *entry; ++entry) {
    const QByteArray variable(*entry);
    const QByteArray name = variable.left(variable.indexOf('='));
    if (name.startsWith("FC_") || name.startsWith("FONTCONFIG_") ||
        std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames))
      read.push_back(variable);
  }
  std::sort(read.begin(), read.end());
  QByteArray context = "fontconfig=" + QByteArray::number(FcGetVersion());
  for (const QByteArray& variable : read) context += '\n' + variable;
  return context.toPercentEncoding();
}

// A file or folder as fontconfig would notice a change in it: modification time and size, or
// that it is missing.
QByteArray stamp(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return "- 0";
  return QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.' +
         QByteArray::number(qint64(info.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(info.st_size));
}

QByteArray inputLine(const QString& path) { return "input " + stamp(path) + ' ' + encoded(path); }

// Everything the current fontconfig configuration was built from, and the places a user's own
// configuration would appear.
std::vector<QString> fontconfigInputs() {
  std::vector<QString> paths;
  const auto take = [&](FcStrList* list) {
    while (const FcChar8* path = FcStrListNext(list))
      paths.push_back(QFile::decodeName(reinterpret_cast<const char*>(path)));
    FcStrListDone(list);
  };
  FcConfig* config = FcConfigGetCurrent();
  const size_t firstFile = paths.size();
  take(FcConfigGetConfigFiles(config));
  // A file added to or taken from a configuration folder shows in the folder's time.
  for (size_t i = firstFile, files = paths.size(); i < files; ++i)
    paths.push_back(QFileInfo(paths[i]).path());
  take(FcConfigGetConfigDirs(config));
  take(FcConfigGetFontDirs(config));
  take(FcConfigGetCacheDirs(config));
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  const QString home = qEnvironmentVariable("HOME");
  if (!QDir::isAbsolutePath(configHome) && !home.isEmpty()) configHome = home + QStringLiteral("/.config");
  if (!configHome.isEmpty())
    for (const char* name : {"/fontconfig", "/fontconfig/conf.d", "/fontconfig/fonts.conf"})
      paths.push_back(configHome + QLatin1String(name));
  if (!home.isEmpty())
    for (const char* name : {"/.fonts.conf", "/.fonts.conf.d"}) paths.push_back(home + QLatin1String(name));
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::optional<QString> askFontconfig(const QString& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::optional<QString> path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = QFile::decodeName(reinterpret_cast<const char*>(file));
  if (match) FcPatternDestroy(match);
  return path;
}

// The cache's lines when it is whole and made in this context; nothing otherwise.
std::optional<FontMatcher::Cache> readCache(const QString& cacheFile, const QByteArray& context) {
  QFile file(cacheFile);
  if (cacheFile.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QList<QByteArray> lines = file.readAll().split('\n');
  // A header, the context, and a final newline: a file cut short is not taken.
  if (lines.size() < 3 || lines.front() != kHeader || lines[1] != "context " + context ||
      !lines.back().isEmpty())
    return std::nullopt;
  FontMatcher::Cache contents;
  for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.startsWith("input ") && line.count(' ') == 3)
      contents.inputs.push_back(line);
    else if (line.startsWith("match ") && line.count(' ') == 3)
      contents.matches.push_back(line);
    else
      return std::nullopt;
  }
  // Every answer's file is among what the cache checks.
  for (const QByteArray& match : contents.matches) {
    const QByteArray file = ' ' + match.mid(match.lastIndexOf(' ') + 1);
    if (std::none_of(contents.inputs.begin(), contents.inputs.end(),
                     [&](const QByteArray& input) { return input.endsWith(file); }))
      return std::nullopt;
  }
  return contents;
}

bool inputsUnchanged(const std::vector<QByteArray>& inputs) {
  for (const QByteArray& line : inputs)
    if (inputLine(decoded(line.mid(line.lastIndexOf(' ') + 1))) != line) return false;
  return !inputs.empty();
}

QByteArray matchKey(const QString& family, bool bold) {
  return QByteArray("match ") + (bold ? '1' : '0') + ' ' + encoded(family) + ' ';
}

void writeCache(const QString& cacheFile, const QByteArray& context, const FontMatcher::Cache& cache) {
  QByteArray text = kHeader + "\ncontext " + context + '\n';
  for (const QByteArray& line : cache.inputs) text += line + '\n';
  for (const QByteArray& line : cache.matches) text += line + '\n';
  // Written whole and then put in place: another run never reads half a cache.
  if (!QDir().mkpath(QFileInfo(cacheFile).path())) return;
  QSaveFile out(cacheFile);
  if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size()) out.commit();
}

}  // namespace

QString defaultFontMatchCache() {
  QString folder = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!QDir::isAbsolutePath(folder)) {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return {};
    folder = home + QStringLiteral("/.cache");
  }
  return folder + QStringLiteral("/impresso/font-matches");
}

FontMatcher::FontMatcher(QString cacheFile) : m_cacheFile(std::move(cacheFile)) {}

FontMatch FontMatcher::match(const QString& family, bool bold) {
  if (!m_checked && !m_cacheFile.isEmpty()) {
    m_context = fontconfigContext();
    if (auto cache = readCache(m_cacheFile, m_context); cache && inputsUnchanged(cache->inputs))
      m_cache = std::move(cache);
  }
  m_checked = true;
  const QByteArray key = matchKey(family, bold);
  if (m_cache)
    for (const QByteArray& line : m_cache->matches)
      if (line.startsWith(key)) return {decoded(line.mid(key.size())), true};

  const std::optional<QString> file = askFontconfig(family, bold);
  if (!file) return {};
  if (!m_cacheFile.isEmpty()) remember(key, *file);
  return {*file, false};
}

// Adds the answer to the cache, starting it afresh when fontconfig read something the cache did
// not depend on (its configuration changed since the cache was written).
void FontMatcher::remember(const QByteArray& key, const QString& file) {
  std::vector<QByteArray> inputs;
  for (const QString& path : fontconfigInputs()) inputs.push_back(inputLine(path));
  const bool known =
      m_cache && std::all_of(inputs.begin(), inputs.end(), [&](const QByteArray& line) {
        return std::find(m_cache->inputs.begin(), m_cache->inputs.end(), line) != m_cache->inputs.end();
      });
  if (!known) m_cache = Cache{std::move(inputs), {}};
  if (const QByteArray input = inputLine(file);
      std::find(m_cache->inputs.begin(), m_cache->inputs.end(), input) == m_cache->inputs.end())
    m_cache->inputs.push_back(input);
  m_cache->matches.push_back(key + encoded(file));
  writeCache(m_cacheFile, m_context, *m_cache);
}

}  // namespace impresso
