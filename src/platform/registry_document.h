#pragma once
// The registry store's text, the format of registry exports, read in one pass into keys and values
// and written back. What cannot be read (damaged lines, keys with unreadable names, blank lines
// between lines) is kept inert and written back as it was read, in its place.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "platform/registry.h"

namespace impresso::registry {

struct Entry {
  QString name;  // "" is the key's default value ("@")
  RegValue value;
  bool inert = false;
  QByteArray raw;  // an inert line (with its continuation lines), written back as it was read
};

struct Section {
  QString path;       // the text between the brackets
  QByteArray header;  // the header line as read; empty for a key created here
  QList<Entry> entries;
  QHash<QString, qsizetype> index;  // a live value's entry, by case-folded name

  const Entry* find(const QString& name) const;
  // Replaces the value of that name (the stored name keeps its spelling) or appends it.
  void put(const QString& name, const RegValue& value);
  void keep(const QByteArray& raw) { entries.append(Entry{{}, {}, true, raw}); }
};

class Document {
 public:
  // Reads UTF-8 or, after its byte order mark, UTF-16LE as Windows exports it. Never fails: what
  // is not understood is kept inert.
  static Document parse(QByteArray bytes);
  // UTF-8 with CRLF line ends, a blank line before each key.
  QByteArray serialize() const;

  // The key of that full path ("HKEY_CURRENT_USER\\..."), case-insensitive; null when it has no
  // section of its own.
  const Section* find(const QString& path) const;
  Section* find(const QString& path);
  // A key exists when it has a section of its own or a subkey has one.
  bool exists(const QString& path) const;
  // The key's section, appended when missing.
  Section& section(const QString& path);
  const QList<Section>& sections() const { return m_sections; }

 private:
  Section& append(Section section);

  QList<QByteArray> m_preamble;  // lines before the first key
  QList<Section> m_sections;
  QHash<QString, qsizetype> m_index;  // a section by case-folded path
};

}  // namespace impresso::registry
