#include "platform/registry_document.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace impresso::registry {
namespace {

const QByteArray kFormatLine = "Windows Registry Editor Version 5.00";
const QByteArray kEol = "\r\n";

QString folded(const QString& s) { return s.toCaseFolded(); }

// ---- reading ----

std::optional<QString> decodeUtf8(const QByteArray& line) {
  // Most lines are ASCII (hex values above all): no decoder needed.
  if (std::all_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) < 0x80; })) return QString::fromLatin1(line);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(line);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

int hexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

bool isHex(QStringView s) {
  if (s.isEmpty()) return false;
  return std::all_of(s.begin(), s.end(), [](QChar c) { return hexDigit(c) >= 0; });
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
  out.reserve(text.size() / 3 + 1);
  for (QStringView token : text.tokenize(u',')) {
    token = token.trimmed();
    if (token.isEmpty() || token.size() > 2) return std::nullopt;
    int byte = 0;
    for (QChar c : token) {
      const int digit = hexDigit(c);
      if (digit < 0) return std::nullopt;
      byte = byte * 16 + digit;
    }
    out.append(char(byte));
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

// The start of a hex value, which may go on over several lines, each but the last ending in a
// backslash.
bool startsHexValue(const QString& line) {
  static const QRegularExpression re(QStringLiteral(R"(^\s*(@|"(?:[^"\\]|\\.)*")\s*=\s*hex(\([0-9a-f]+\))?:)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(line).hasMatch();
}

bool startsWithHexDigit(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  return !t.isEmpty() && std::isxdigit(static_cast<unsigned char>(t[0]));
}

// One logical line: a line with the continuation lines of a long hex value joined to it.
struct LogicalLine {
  QByteArray raw;               // the lines as read, CRLF between them
  std::optional<QString> text;  // the joined text; empty when a line is not UTF-8
  bool continued = false;
};

// Reads lines[i] and its continuation lines, advancing i past them. Each line is looked at once.
LogicalLine readLogicalLine(const QList<QByteArray>& lines, qsizetype& i) {
  LogicalLine l{lines[i], decodeUtf8(lines[i]), false};
  ++i;
  if (!l.text || !startsHexValue(*l.text)) return l;
  QString joined = l.text->trimmed();
  while (joined.endsWith(u'\\') && i < lines.size() && startsWithHexDigit(lines[i])) {
    const auto next = decodeUtf8(lines[i]);
    if (!next) break;
    joined.chop(1);
    joined += next->trimmed();
    l.raw += kEol + lines[i++];
    l.continued = true;
  }
  if (l.continued) l.text = std::move(joined);
  return l;
}

QList<QByteArray> splitLines(QByteArray bytes) {
  if (bytes.startsWith("\xFF\xFE")) {  // UTF-16LE, as Windows exports it
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    bytes = QString(decoder(QByteArrayView(bytes).sliced(2))).toUtf8();
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    bytes.remove(0, 3);
  }
  QList<QByteArray> lines = bytes.split('\n');
  for (QByteArray& l : lines)
    if (l.endsWith('\r')) l.chop(1);
  return lines;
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
  if (e.inert) return e.raw;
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

}  // namespace

const Entry* Section::find(const QString& name) const {
  const auto it = index.constFind(folded(name));
  return it == index.cend() ? nullptr : &entries[*it];
}

void Section::put(const QString& name, const RegValue& value) {
  const QString key = folded(name);
  if (const auto it = index.constFind(key); it != index.cend()) {
    entries[*it].value = value;
    return;
  }
  index.insert(key, entries.size());
  entries.append(Entry{name, value, false, {}});
}

Document Document::parse(QByteArray bytes) {
  const QList<QByteArray> lines = splitLines(std::move(bytes));
  Document doc;
  qsizetype current = -1;  // the section lines go to; -1 before the first key
  // Blank lines are kept only between two lines of the same place, so that a damaged line ending
  // in a backslash is never joined to the next one on a later reading.
  QList<QByteArray> blanks;
  const auto keepBlanks = [&](QList<QByteArray>& into) {
    into.append(blanks);
    blanks.clear();
  };
  bool first = true;
  for (qsizetype i = 0; i < lines.size();) {
    if (lines[i].trimmed().isEmpty()) {
      blanks.append(lines[i++]);
      continue;
    }
    if (std::exchange(first, false) && lines[i].trimmed() == kFormatLine) {
      blanks.clear();
      ++i;
      continue;
    }

    const LogicalLine line = readLogicalLine(lines, i);
    const QByteArray trimmed = line.raw.trimmed();
    if (!line.continued && trimmed.startsWith('[') && trimmed.endsWith(']')) {
      blanks.clear();
      // A key whose name cannot be read still owns the lines under it; it matches no key.
      const QString path = line.text ? line.text->trimmed().mid(1, line.text->trimmed().size() - 2) : QString();
      const auto found = path.isEmpty() ? doc.m_index.constEnd() : doc.m_index.constFind(folded(path));
      if (found != doc.m_index.constEnd()) {
        // A key listed twice is one key; its parts stay apart, as they were in the file.
        current = *found;
        if (!doc.m_sections[current].entries.isEmpty()) blanks.append(QByteArray());
      } else {
        doc.append(Section{path, line.raw, {}, {}});
        current = doc.m_sections.size() - 1;
      }
      continue;
    }
    if (current < 0) {
      keepBlanks(doc.m_preamble);
      doc.m_preamble.append(line.raw);
      continue;
    }
    Section& section = doc.m_sections[current];
    const std::optional<Entry> entry = line.text ? parseValue(*line.text) : std::nullopt;
    if (entry && section.find(entry->name)) {
      section.put(entry->name, entry->value);  // a name listed twice: the later one wins, as on import
      continue;
    }
    for (const QByteArray& blank : std::exchange(blanks, {})) section.keep(blank);
    if (entry)
      section.put(entry->name, entry->value);
    else
      section.keep(line.raw);
  }
  return doc;
}

QByteArray Document::serialize() const {
  QByteArray out = kFormatLine + kEol;
  for (const QByteArray& l : m_preamble) out += l + kEol;
  for (const Section& s : m_sections) {
    out += kEol;
    out += (s.header.isEmpty() ? '[' + s.path.toUtf8() + ']' : s.header) + kEol;
    for (const Entry& e : s.entries) out += formatEntry(e) + kEol;
  }
  out += kEol;
  return out;
}

const Section* Document::find(const QString& path) const {
  const auto it = m_index.constFind(folded(path));
  return it == m_index.cend() ? nullptr : &m_sections[*it];
}

Section* Document::find(const QString& path) {
  const auto it = m_index.constFind(folded(path));
  return it == m_index.cend() ? nullptr : &m_sections[*it];
}

bool Document::exists(const QString& path) const {
  if (find(path)) return true;
  const QString prefix = path + u'\\';
  for (const Section& s : m_sections)
    if (s.path.startsWith(prefix, Qt::CaseInsensitive)) return true;
  return false;
}

Section& Document::section(const QString& path) {
  if (Section* s = find(path)) return *s;
  return append(Section{path, {}, {}, {}});
}

Section& Document::append(Section section) {
  if (!section.path.isEmpty()) m_index.insert(folded(section.path), m_sections.size());
  m_sections.append(std::move(section));
  return m_sections.back();
}

}  // namespace impresso::registry
