#pragma once
// The font file fontconfig picks for a family and weight, remembered between runs of the
// command: fontconfig reads its whole configuration and font caches before it can answer, which
// costs a short command more than laying out and writing a receipt. A remembered answer holds
// while everything fontconfig read to give it is as it was: its configuration files and their
// folders, the font folders, its cache folders and the matched file (by modification time and
// size, as fontconfig itself decides whether to rescan), the environment it reads and its version.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace impresso {

struct FontMatch {
  QString file;             // empty when fontconfig found none
  bool remembered = false;  // answered from the cache, without asking fontconfig
};

// The cache in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when neither is
// known, which keeps nothing.
QString defaultFontMatchCache();

// The file for a family and weight: the family itself where installed, else the system's
// monospaced font, as Qt's lookup does for a typewriter style hint. One matcher serves one run of
// a program: the cache is read and checked once, at the first question. A cache that cannot be
// read or written is passed over: the answers then come from fontconfig.
class FontMatcher {
 public:
  // The cache's lines: what its answers depend on, and the answers.
  struct Cache {
    std::vector<QByteArray> inputs;
    std::vector<QByteArray> matches;
  };

  explicit FontMatcher(QString cacheFile = defaultFontMatchCache());
  FontMatch match(const QString& family, bool bold);

 private:
  void remember(const QByteArray& key, const QString& file);

  QString m_cacheFile;
  QByteArray m_context;          // fontconfig's version and environment, as the cache records them
  std::optional<Cache> m_cache;  // as read and found current, or as last written
  bool m_checked = false;
};

}  // namespace impresso
