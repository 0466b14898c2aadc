#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/whole_file.h"
#include "platform/registry_document.h"
#include "platform/xdg_paths.h"

namespace impresso {
namespace {

using registry::Document;
using registry::Section;

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
// A store this large was not written by us; it is left alone rather than read into memory.
constexpr qint64 kMaxStoreSize = 16 * 1024 * 1024;

// Serialises read-modify-write cycles of the store within this process; the file lock does it
// between processes.
std::mutex gStoreMutex;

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
  // A store copied in by hand may be readable by others; it holds this user's settings alone.
  struct stat st {};
  if (::fstat(file.handle(), &st) == 0 && (st.st_mode & 077) && st.st_uid == ::geteuid())
    ::fchmod(file.handle(), st.st_mode & 0600);
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {StoreState::Unreadable, {}};
  return {StoreState::Loaded, Document::parse(bytes)};
}

// Atomic: a crash or a full disk leaves either the old store or the new one, never a store cut
// short. Mode 0600: it holds this user's settings alone.
bool writeStore(const Document& doc) {
  try {
    WholeFile file(RegistryKey::storePath(), 0600);
    file.write(doc.serialize());
    file.commit();
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Holds the advisory lock on the file beside the store ("registry.reg.lock") while a change is
// read, made and written, so that a program writing at the same time works on the result.
class StoreLock {
 public:
  StoreLock() : m_thread(gStoreMutex) {
    const QString path = RegistryKey::storePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return;
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(m_fd);
        m_fd = -1;
        return;
      }
    }
  }
  ~StoreLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return m_fd >= 0; }

 private:
  std::lock_guard<std::mutex> m_thread;
  int m_fd = -1;
};

std::optional<QString> fullPath(const QString& path) {
  if (path.isEmpty() || path.contains(u'\r') || path.contains(u'\n')) return std::nullopt;
  for (const QString& part : path.split(u'\\'))
    if (part.isEmpty()) return std::nullopt;
  return kRoot + u'\\' + path;
}

// A name must fit on one line of the store.
bool writableName(const QString& name) { return !name.contains(u'\r') && !name.contains(u'\n'); }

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

QString RegistryKey::storePath() { return xdg::configHome() + QStringLiteral("/impresso/registry.reg"); }

std::optional<RegistryKey> RegistryKey::open(const QString& path) {
  const auto full = fullPath(path);
  if (!full) return std::nullopt;
  const Store store = readStore();
  if (store.state != StoreState::Loaded || !store.doc.exists(*full)) return std::nullopt;
  return RegistryKey(*full);
}

std::optional<RegistryKey> RegistryKey::create(const QString& path) {
  const auto full = fullPath(path);
  if (!full) return std::nullopt;
  // Opening an existing key writes nothing, so it needs no lock.
  if (readStore().doc.exists(*full)) return RegistryKey(*full);
  const StoreLock lock;
  if (!lock.held()) return std::nullopt;
  Store store = readStore();
  if (store.state == StoreState::Unreadable) return std::nullopt;
  if (store.doc.exists(*full)) return RegistryKey(*full);
  QString key = kRoot;
  for (const QString& part : path.split(u'\\')) {
    key += u'\\' + part;
    store.doc.section(key);
  }
  if (!writeStore(store.doc)) return std::nullopt;
  return RegistryKey(*full);
}

RegistryValues RegistryKey::values() const {
  RegistryValues values;
  if (!m_open) return values;
  const Store store = readStore();
  const Section* section = store.state == StoreState::Loaded ? store.doc.find(m_path) : nullptr;
  if (!section) return values;
  for (const registry::Entry& e : section->entries)
    if (!e.inert) values.m_values.insert(e.name.toCaseFolded(), e.value);
  return values;
}

std::optional<RegValue> RegistryKey::query(const QString& name) const { return values().query(name); }

bool RegistryKey::set(const QString& name, const RegValue& value) const {
  return set(RegistryBatch().set(name, value));
}

bool RegistryKey::set(const RegistryBatch& batch) const {
  if (!m_open) return false;
  for (const auto& [name, value] : batch.values())
    if (!writableName(name)) return false;
  const StoreLock lock;
  if (!lock.held()) return false;
  Store store = readStore();
  if (store.state != StoreState::Loaded || !store.doc.exists(m_path)) return false;  // the key is gone
  Section& section = store.doc.section(m_path);
  for (const auto& [name, value] : batch.values()) section.put(name, value);
  return writeStore(store.doc);
}

qint32 RegistryKey::readInteger(const QString& name) const { return values().readInteger(name); }

QString RegistryKey::readString(const QString& name) const { return values().readString(name); }

void RegistryKey::writeInteger(const QString& name, qint32 value) const {
  write(RegistryBatch().setInteger(name, value));
}

void RegistryKey::writeString(const QString& name, const QString& value) const {
  write(RegistryBatch().setString(name, value));
}

void RegistryKey::write(const RegistryBatch& batch) const {
  if (batch.values().isEmpty() || set(batch)) return;
  throw Error(QStringLiteral("Failed to set data for '%1'").arg(batch.values().first().first));
}

std::optional<RegValue> RegistryValues::query(const QString& name) const {
  const auto it = m_values.constFind(name.toCaseFolded());
  if (it == m_values.cend()) return std::nullopt;
  return *it;
}

qint32 RegistryValues::readInteger(const QString& name) const {
  const auto v = query(name);
  if (!v || v->data.size() > 4) throw Error(QStringLiteral("Failed to get data for '%1'").arg(name));
  if (v->type != RegType::Dword) throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
  quint32 n = 0;
  for (qsizetype i = 0; i < v->data.size(); ++i) n |= quint32(uchar(v->data[i])) << (8 * i);
  return qint32(n);
}

QString RegistryValues::readString(const QString& name) const {
  const auto v = query(name);
  if (!v) return {};
  if (v->type != RegType::String && v->type != RegType::ExpandString)
    throw Error(QStringLiteral("Invalid data type for '%1'").arg(name));
  return v->toText();
}

RegistryBatch& RegistryBatch::set(const QString& name, const RegValue& value) {
  m_values.append({name, value});
  return *this;
}

}  // namespace impresso
