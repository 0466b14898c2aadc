#pragma once
// HKEY_CURRENT_USER of this user, kept in one file in the text format of registry exports
// (${XDG_CONFIG_HOME:-$HOME/.config}/impresso/registry.reg, mode 0600). Every operation goes to the
// file, as the Windows calls go to the registry: a query reads it, a set rewrites it atomically
// under an advisory lock, so that two programs writing at once lose nothing. Values, keys and
// lines this layer does not understand are written back unchanged.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace impresso {

// Value types, numbered as in the Windows registry (REG_NONE, REG_SZ, ...); a value of any other
// number keeps it.
enum class RegType : quint32 { None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, Qword = 11 };

// A value as the registry holds it: strings are UTF-16LE with a terminating NUL, a DWORD is four
// little-endian bytes.
struct RegValue {
  RegType type = RegType::None;
  QByteArray data;

  static RegValue dword(quint32 value);
  static RegValue string(const QString& text, RegType type = RegType::String);
  // The text up to the first NUL (no expansion of REG_EXPAND_SZ).
  QString toText() const;
  bool operator==(const RegValue&) const = default;
};

// The values of one key as read in one pass over the store, with the typed reads the settings
// use. Reads throw Error "Failed to get data for '%s'" (absent, or longer than the type allows) or
// "Invalid data type for '%s'".
class RegistryValues {
 public:
  // Names are case-insensitive.
  std::optional<RegValue> query(const QString& name) const;
  qint32 readInteger(const QString& name) const;
  bool readBool(const QString& name) const { return readInteger(name) != 0; }
  // Absent reads as empty text; REG_SZ and REG_EXPAND_SZ are text, any other type is an error.
  QString readString(const QString& name) const;

 private:
  friend class RegistryKey;
  QHash<QString, RegValue> m_values;  // by case-folded name
};

// Values set together: written in one read-modify-write of the store, all or none.
class RegistryBatch {
 public:
  RegistryBatch& set(const QString& name, const RegValue& value);
  RegistryBatch& setInteger(const QString& name, qint32 value) { return set(name, RegValue::dword(quint32(value))); }
  RegistryBatch& setBool(const QString& name, bool value) { return setInteger(name, value ? 1 : 0); }
  RegistryBatch& setString(const QString& name, const QString& value) { return set(name, RegValue::string(value)); }
  const QList<std::pair<QString, RegValue>>& values() const { return m_values; }

 private:
  QList<std::pair<QString, RegValue>> m_values;
};

// An open key of HKEY_CURRENT_USER, named by its path relative to the root
// ("Software\\Talvessa\\Parametros").
class RegistryKey {
 public:
  // The store file for the current environment.
  static QString storePath();

  // Opens an existing key without creating it (RegOpenKeyEx); empty when it does not exist or
  // the store cannot be read.
  static std::optional<RegistryKey> open(const QString& path);
  // Opens the key, creating it and any missing parent keys (RegCreateKeyEx); empty when the key
  // is absent and the store cannot be written, or when the store exists but cannot be read.
  static std::optional<RegistryKey> create(const QString& path);

  // The value's type and data (RegQueryValueEx); empty when absent or unreadable.
  std::optional<RegValue> query(const QString& name) const;
  // All of the key's values in one reading; none when closed, absent or unreadable.
  RegistryValues values() const;
  // Stores a value (RegSetValueEx); false when the store cannot be written or the key is gone.
  bool set(const QString& name, const RegValue& value) const;
  // Stores every value of the batch in one atomic replacement of the store, or none of them.
  bool set(const RegistryBatch& batch) const;
  void close() { m_open = false; }

  // Typed access as the settings use it. Reads throw Error "Failed to get data for '%s'" (absent,
  // or longer than the type allows) or "Invalid data type for '%s'"; writes throw Error
  // "Failed to set data for '%s'".
  qint32 readInteger(const QString& name) const;
  bool readBool(const QString& name) const { return readInteger(name) != 0; }
  // Absent reads as empty text; REG_SZ and REG_EXPAND_SZ are text, any other type is an error.
  QString readString(const QString& name) const;
  void writeInteger(const QString& name, qint32 value) const;
  void writeBool(const QString& name, bool value) const { writeInteger(name, value ? 1 : 0); }
  void writeString(const QString& name, const QString& value) const;
  // Writes the batch; a failure names its first value, as nothing of it was written.
  void write(const RegistryBatch& batch) const;

 private:
  explicit RegistryKey(const QString& fullPath) : m_path(fullPath) {}

  QString m_path;  // full path, "HKEY_CURRENT_USER\\..."
  bool m_open = true;
};

}  // namespace impresso
