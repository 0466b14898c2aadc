#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/error.h"

namespace impresso {
namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kFormatLine = "Windows Registry Editor Version 5.00";
const QByteArray kEol = "\r\n";
// A store this large was not written by us; it is left alone rather than read into memory.
constexpr qint64 kMaxStoreSize = 16 * 1024 * 1024;

// Serialises read-modify-write cycles of the store within this process.
std::mutex gStoreMutex;

struct Entry {
  QString name;  // "" is the key's default value ("@")
  RegValue value;
  bool damaged = false;
  QByteArray raw;  // a damaged line (with its continuation lines), written back as it was read
};

struct Section {
  QString path;       // the text between the brackets
  QByteArray header;  // the header line as read; empty for a key created here
  QList<Entry> entries;
};

struct Document {
  QList<QByteArray> preamble;  // unreadable lines before the first key
  QList<Section> sections;

  Section* find(const QString& path) {
    for (Section& s : sections)
      if (s.path.compare(path, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
  }
  // A key exists when it has a section of its own or a subkey has one.
  bool exists(const QString& path) const {
    const QString prefix = path + u'\\';
    for (const Section& s : sections)
      if (s.path.compare(path, Qt::CaseInsensitive) == 0 || s.path.startsWith(prefix, Qt::CaseInsensitive))
        return true;
    return false;
  }
};

void putEntry(Section& section, const Entry& entry) {
  for (Entry& e : section.entries) {
    if (!e.damaged && e.name.compare(entry.name, Qt::CaseInsensitive) == 0) {
      e.value = entry.value;  // the stored name keeps its spelling, as in the registry
      return;
    }
  }
  section.entries.append(entry);
}

// ---- reading ----

std::optional<QString> decodeUtf8(const QByteArray& line) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(line);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

bool isHex(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

// A quoted text at line[pos] with the \\ and \" escapes; pos ends past the closing quote. Any
// other backslash stands for itself, as hand-edited files often have them.
bool readQuoted(QStringView line, qsizetype& pos, QString& out) {
  if (pos >= line.size() || line[pos] != u'"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    QChar c = line[pos];
    if (c == u'"') {
      ++pos;
      return true;
    }
    if (c == u'\\' && pos + 1 < line.size() && (line[pos + 1] == u'\\' || line[pos + 1] == u'"')) c = line[++pos];
    out += c;
  }
  return false;
}

std::optional<QByteArray> readHexBytes(QStringView text) {
  QByteArray out;
  if (text.trimmed().isEmpty()) return out;
  for (QStringView token : text.split(u',')) {
    token = token.trimmed();
    if (token.size() > 2 || !isHex(token)) return std::nullopt;
    out.append(char(token.toUInt(nullptr, 16)));
  }
  return out;
}

// `"name"=data` or `@=data`, data being "text", dword:xxxxxxxx, hex:bytes or hex(type):bytes.
std::optional<Entry> parseValue(QStringView line) {
  line = line.trimmed();
  Entry e;
  qsizetype pos = 0;
  if (line.startsWith(u'@'))
    pos = 1;
  else if (!readQuoted(line, pos, e.name))
    return std::nullopt;
  while (pos < line.size() && line[pos].isSpace()) ++pos;
  if (pos >= line.size() || line[pos] != u'=') return std::nullopt;
  const QStringView data = line.mid(pos + 1).trimmed();

  if (data.startsWith(u'"')) {
    QString text;
    qsizetype p = 0;
    if (!readQuoted(data, p, text) || p != data.size()) return std::nullopt;
    e.value = RegValue::string(text);
  } else if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
    const QStringView digits = data.mid(6);
    if (digits.size() > 8 || !isHex(digits)) return std::nullopt;
    e.value = RegValue::dword(digits.toUInt(nullptr, 16));
  } else if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
    const qsizetype colon = data.indexOf(u':');
    if (colon < 0) return std::nullopt;
    const QStringView kind = data.mid(3, colon - 3);
    if (kind.isEmpty()) {
      e.value.type = RegType::Binary;
    } else {
      if (kind.size() < 3 || kind.size() > 10 || !kind.startsWith(u'(') || !kind.endsWith(u')')) return std::nullopt;
      const QStringView number = kind.mid(1, kind.size() - 2);
      if (!isHex(number)) return std::nullopt;
      e.value.type = RegType(number.toUInt(nullptr, 16));
    }
    const auto bytes = readHexBytes(data.mid(colon + 1));
    if (!bytes) return std::nullopt;
    e.value.data = *bytes;
  } else {
    return std::nullopt;
  }
  return e;
}

// Long hex values go on over several lines, each but the last ending in a backslash.
bool continuesHex(const QString& line) {
  static const QRegularExpression re(QStringLiteral(R"(^\s*(@|"(?:[^"\\]|\\.)*")\s*=\s*hex(\([0-9a-f]+\))?:.*\\\s*$)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(line).hasMatch();
}

bool startsWithHexDigit(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  return !t.isEmpty() && std::isxdigit(static_cast<unsigned char>(t[0]));
}

Document parse(QByteArray bytes) {
  if (bytes.startsWith("\xFF\xFE")) {  // UTF-16LE, as Windows exports it
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    bytes = QString(decoder(QByteArrayView(bytes).sliced(2))).toUtf8();
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    bytes.remove(0, 3);
  }
  QList<QByteArray> lines = bytes.split('\n');
  for (QByteArray& l : lines)
    if (l.endsWith('\r')) l.chop(1);

  Document doc;
  Section* current = nullptr;
  bool first = true;
  for (qsizetype i = 0; i < lines.size();) {
    const QByteArray line = lines[i++];
    if (line.trimmed().isEmpty()) continue;
    if (std::exchange(first, false) && line.trimmed() == kFormatLine) continue;

    QByteArray raw = line;
    std::optional<QString> text = decodeUtf8(line);
    while (text && continuesHex(*text) && i < lines.size() && startsWithHexDigit(lines[i])) {
      const auto next = decodeUtf8(lines[i]);
      if (!next) break;
      text = text->trimmed().chopped(1) + next->trimmed();
      raw += kEol + lines[i++];
    }

    const QByteArray trimmed = line.trimmed();
    if (raw == line && trimmed.startsWith('[') && trimmed.endsWith(']')) {
      // A key whose name cannot be read still owns the lines under it; it matches no key.
      const QString path = text ? text->trimmed().mid(1, text->trimmed().size() - 2) : QString();
      current = path.isEmpty() ? nullptr : doc.find(path);  // a key listed twice is one key
      if (!current) {
        doc.sections.append(Section{path, line, {}});
        current = &doc.sections.back();
      }
      continue;
    }
    const std::optional<Entry> entry = text ? parseValue(*text) : std::nullopt;
    if (entry && current) {
      putEntry(*current, *entry);  // a name listed twice: the later one wins, as on import
    } else if (current) {
      current->entries.append(Entry{{}, {}, true, raw});
    } else {
      doc.preamble.append(raw);
    }
  }
  return doc;
}

// ---- writing ----

QByteArray quote(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  out += u'"';
  return out.toUtf8();
}

// A REG_SZ whose bytes a quoted text gives back exactly; anything else is written as hex(1).
bool plainString(const RegValue& v, QString& text) {
  if (v.type != RegType::String) return false;
  text = v.toText();
  return !text.contains(u'\r') && !text.contains(u'\n') && QStringView(text).isValidUtf16() &&
         RegValue::string(text).data == v.data;
}

QByteArray formatEntry(const Entry& e) {
  if (e.damaged) return e.raw;
  QByteArray line = e.name.isEmpty() ? QByteArray("@") : quote(e.name);
  line += '=';
  QString text;
  if (plainString(e.value, text))
    line += quote(text);
  else if (e.value.type == RegType::Dword && e.value.data.size() == 4)
    line += "dword:" + QByteArray::number(qFromLittleEndian<quint32>(e.value.data.constData()), 16).rightJustified(8, '0');
  else if (e.value.type == RegType::Binary)
    line += "hex:" + e.value.data.toHex(',');
  else
    line += "hex(" + QByteArray::number(quint32(e.value.type), 16) + "):" + e.value.data.toHex(',');
  return line;
}

QByteArray serialize(const Document& doc) {
  QByteArray out = kFormatLine + kEol;
  for (const QByteArray& l : doc.preamble) out += l + kEol;
  for (const Section& s : doc.sections) {
    out += kEol;
    out += (s.header.isEmpty() ? '[' + s.path.toUtf8() + ']' : s.header) + kEol;
    for (const Entry& e : s.entries) out += formatEntry(e) + kEol;
  }
  out += kEol;
  return out;
}

// ---- the file ----

enum class StoreState { Missing, Loaded, Unreadable };
struct Store {
  StoreState state = StoreState::Missing;
  Document doc;
};

// A store that exists but cannot be read is never written over: its content would be lost.
Store readStore() {
  const QString path = RegistryKey::storePath();
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return {};
  QFile file(path);
  if (!info.isFile() || info.size() > kMaxStoreSize || !file.open(QIODevice::ReadOnly))
    return {StoreState::Unreadable, {}};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {StoreState::Unreadable, {}};
  return {StoreState::Loaded, parse(bytes)};
}

// Atomic: the new content goes to a temporary file in the same folder, which is written in full,
// flushed to disk and renamed over the store, so a crash or a full disk leaves either the old store
// or the new one. (QSaveFile is not used: it commits a file cut short when the disk fills up.)
bool writeStore(const Document& doc) {
  const QString path = RegistryKey::storePath();
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return false;
  const QByteArray bytes = serialize(doc);
  QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0)
      done += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ok = false;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) {
    ::unlink(temp.constData());
    return false;
  }
  // The rename itself is made durable by syncing the folder.
  const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

std::optional<QString> fullPath(const QString& path) {
  if (path.isEmpty() || path.contains(u'\r') || path.contains(u'\n')) return std::nullopt;
  for (const QString& part : path.split(u'\\'))
    if (part.isEmpty()) return std::nullopt;
  return kRoot + u'\\' + path;
}

}  // namespace

RegValue RegValue::dword(quint32 value) {
  RegValue r{RegType::Dword, QByteArray(4, '\0')};
  qToLittleEndian(value, r.data.data());
  return r;
}

RegValue RegValue::string(const QString& text, RegType type) {
  RegValue r{type, {}};
  r.data.reserve((text.size() + 1) * 2);
  for (QChar c : text) {
    r.data.append(char(c.unicode() & 0xFF));
    r.data.append(char(c.unicode() >> 8));
  }
  r.data.append(2, '\0');
  return r;
}

QString RegValue::toText() const {
  QString text;
  for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
    const char16_t u = char16_t(uchar(data[i]) | (uchar(data[i + 1]) << 8));
    if (u == 0) break;
    text += QChar(u);
  }
  return text;
}

QString RegistryKey::storePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/impresso/registry.reg");
}

std::optional<RegistryKey> RegistryKey::open(const QString& path) {
  const auto full = fullPath(path);
  if (!full) return std::nullopt;
  std::lock_guard lock(gStoreMutex);
  const Store store = readStore();
  if (store.state != StoreState::Loaded || !store.doc.exists(*full)) return std::nullopt;
  return RegistryKey(*full);
}

std::optional<RegistryKey> RegistryKey::create(const QString& path) {
  const auto full = fullPath(path);
  if (!full) return std::nullopt;
  std::lock_guard lock(gStoreMutex);
  Store store = readStore();
  if (store.state == StoreState::Unreadable) return std::nullopt;
  if (store.doc.exists(*full)) return RegistryKey(*full);
  QString key = kRoot;
  for (const QString& part : path.split(u'\\')) {
    key += u'\\' + part;
    if (!store.doc.find(key)) store.doc.sections.append(Section{key, {}, {}});
  }
  if (!writeStore(store.doc)) return std::nullopt;
  return RegistryKey(*full);
}

std::optional<RegValue> RegistryKey::query(const QString& name) const {
  if (!m_open) return std::nullopt;
  std::lock_guard lock(gStoreMutex);
  Store store = readStore();
  const Section* section = store.state == StoreState::Loaded ? store.doc.find(m_path) : nullptr;
  if (!section) return std::nullopt;
  for (const Entry& e : section->entries)
    if (!e.damaged && e.name.compare(name, Qt::CaseInsensitive) == 0) return e.value;
  return std::nullopt;
}

bool RegistryKey::set(const QString& name, const RegValue& value) const {
  // A name must fit on one line of the store.
  if (!m_open || name.contains(u'\r') || name.contains(u'\n')) return false;
  std::lock_guard lock(gStoreMutex);
  Store store = readStore();
  if (store.state != StoreState::Loaded || !store.doc.exists(m_path)) return false;  // the key is gone
  Section* section = store.doc.find(m_path);
  if (!section) {
    store.doc.sections.append(Section{m_path, {}, {}});
    section = &store.doc.sections.back();
  }
  putEntry(*section, Entry{name, value, false, {}});
  return writeStore(store.doc);
}

qint32 RegistryKey::readInteger(const QString& name) const {
  const auto v = query(name);
  if (!v || v->data.size() > 4) throw Error(QStringLiteral("Failed to get data for '%1'").arg(name));
  if (v->type != RegType::Dword) throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
  quint32 n = 0;
  for (qsizetype i = 0; i < v->data.size(); ++i) n |= quint32(uchar(v->data[i])) << (8 * i);
  return qint32(n);
}

QString RegistryKey::readString(const QString& name) const {
  const auto v = query(name);
  if (!v) return {};
  if (v->type != RegType::String && v->type != RegType::ExpandString)
    throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
  return v->toText();
}

void RegistryKey::writeInteger(const QString& name, qint32 value) const {
  if (!set(name, RegValue::dword(quint32(value))))
    throw Error(QStringLiteral("Failed to set data for '%1'").arg(name));
}

void RegistryKey::writeString(const QString& name, const QString& value) const {
  if (!set(name, RegValue::string(value)))
    throw Error(QStringLiteral("Failed to set data for '%1'").arg(name));
}

}  // namespace impresso
