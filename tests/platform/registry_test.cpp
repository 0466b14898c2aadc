/*
 * Tests RegistryKey, a store of registry-style keys and typed values kept in one text file in
 * regedit's export format, under the user's config folder. Each test gets its own ScopedWorkDir
 * and writes or creates the store. It then opens a key by a backslash path under
 * HKEY_CURRENT_USER, reads with query, readInteger and readString or writes with set, writeInteger
 * and writeString, and inspects the file's bytes. Together the tests pin down parsing of UTF-8 and
 * UTF-16 exports, byte-exact round trips, and that unknown or damaged text survives rewrites. They
 * also cover Windows-like typed-read errors, all-or-nothing writes, concurrent writers and
 * owner-only permissions.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include "common/error.h"
#include "support/temp_env.h"

using impresso::Error;
using impresso::RegistryKey;
using impresso::RegType;
using impresso::RegValue;

namespace {

// The path has no hive prefix; it names a key under HKEY_CURRENT_USER.
const QString kKey = QStringLiteral("Software\\Talvessa\\Parametros");

// Parent folders are made first. ASSERT_TRUE in a void helper returns only from the helper, so a
// failed open leaves the calling test running.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  // A missing or unreadable file reads as an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray utf16WithBom(const QString& text) {
  QStringEncoder enc(QStringEncoder::Utf16LE);
  // The FF FE byte order mark marks the text that follows as UTF-16 little-endian.
  return QByteArray("\xFF\xFE", 2) + QByteArray(enc(text));
}

// The data is given as hex, so a value can carry bytes no typed constructor would produce.
RegValue raw(RegType type, const QByteArray& hex) { return RegValue{type, QByteArray::fromHex(hex)}; }

// Makes every write past `bytes` fail, as on a full disk (root ignores permission bits).
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit is kept from m_old. Ignoring SIGXFSZ makes an
  // oversize write return an error instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
  }

 private:
  // The limits and SIGXFSZ handler in force before, put back by the destructor.
  rlimit m_old{};
  sighandler_t m_oldHandler{};
};

// An export as regedit writes it, with the shapes a hand edit adds.
const char kExport[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Talvessa]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n"
    "\"Id\"=dword:0000002a\r\n"
    "\"Impressora\"=\"Termica80\"\r\n"
    "\"Caminho\"=\"\\\\\\\\srv\\\\Fila \\\"A\\\"\"\r\n"
    "\"Solto\"=\"C:\\Temp\"\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"Blob\"=hex:01,02,03,\\\r\n"
    "  04,05\r\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Vazio\"=hex:\r\n"
    "@=\"padrão\"\r\n"
    "\"Curta\"=dword:7\r\n";

// Each case compares type and bytes together. It covers escaped quotes and doubled backslashes,
// hex(2) as ExpandString, hex continued after a trailing backslash, hex(b) as Qword, empty hex as
// empty Binary, @ as the unnamed value "" and a dword of one digit.
TEST(Registry, ReadsTheExportFormat) {
  testsupport::ScopedWorkDir dir;
  writeFile(dir.registryFile(), kExport);
  const auto key = RegistryKey::open(kKey);
  ASSERT_TRUE(key);

  const struct {
    const char* name;
    RegValue expected;
  } cases[] = {
      {"Id", RegValue::dword(42)},
      {"id", RegValue::dword(42)},  // names are case-insensitive
      {"Impressora", RegValue::string(QStringLiteral("Termica80"))},
      {"Caminho", RegValue::string(QStringLiteral("\\\\srv\\Fila \"A\""))},
      {"Solto", RegValue::string(QStringLiteral("C:\\Temp"))},  // a lone backslash stands for itself
      {"Expand", RegValue::string(QStringLiteral("%A%"), RegType::ExpandString)},
      {"Blob", raw(RegType::Binary, "0102030405")},
      {"Quad", raw(RegType::Qword, "0100000000000000")},
      {"Vazio", raw(RegType::Binary, "")},
      {"", RegValue::string(QStringLiteral("padrão"))},
      {"Curta", RegValue::dword(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = key->query(QString::fromUtf8(c.name));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.expected);
  }
  // An absent name gives an empty result, not an error, and the key path itself matches in any
  // case.
  EXPECT_FALSE(key->query(QStringLiteral("Ausente")));
  EXPECT_TRUE(RegistryKey::open(QStringLiteral("software\\TALVESSA\\parametros")));
}

TEST(Registry, ReadsUtf16WithByteOrderMarkAndWritesUtf8) {
  testsupport::ScopedWorkDir dir;
  writeFile(dir.registryFile(), utf16WithBom(QString::fromUtf8(kExport)));
  auto key = RegistryKey::open(kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->readInteger(QStringLiteral("Id")), 42);
  EXPECT_EQ(key->readString(QStringLiteral("")), QStringLiteral("padrão"));
  EXPECT_EQ(*key->query(QStringLiteral("Blob")), raw(RegType::Binary, "0102030405"));

  // One set rewrites the whole store as UTF-8 with CRLF lines and the regedit header. The ã of
  // padrão then appears as its two UTF-8 bytes, and Caminho and Quad read the same as before.
  ASSERT_TRUE(key->set(QStringLiteral("Copias"), RegValue::dword(2)));
  const QByteArray written = readFile(dir.registryFile());
  EXPECT_TRUE(written.startsWith("Windows Registry Editor Version 5.00\r\n"));
  EXPECT_TRUE(written.contains("@=\"padr\xC3\xA3o\""));
  EXPECT_EQ(key->readString(QStringLiteral("Caminho")), QStringLiteral("\\\\srv\\Fila \"A\""));
  EXPECT_EQ(*key->query(QStringLiteral("Quad")), raw(RegType::Qword, "0100000000000000"));
}

// Every value is set, then read back through a new handle, and must match in type and bytes. The
// cases include what a quoted line cannot hold: a CR LF inside a string, string data with an odd
// length or no terminator, a dword longer than four bytes, and type numbers with no name. A value
// literally named @ sits beside the unnamed one.
TEST(Registry, ValuesSurviveAWriteByteForByte) {
  testsupport::ScopedWorkDir dir;
  writeFile(dir.registryFile(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\n");
  const auto key = RegistryKey::open(kKey);
  ASSERT_TRUE(key);

  const struct {
    const char* name;
    RegValue value;
  } cases[] = {
      {"Escapes", RegValue::string(QStringLiteral("C:\\Temp\\\"x\" \\"))},
      {"Acentos", RegValue::string(QStringLiteral("Impressão térmica ✓"))},
      {"Linhas", RegValue::string(QStringLiteral("uma\r\nduas"))},  // cannot be a quoted line
      {"Vazia", RegValue::string(QString())},
      {"ComNul", raw(RegType::String, "41000000420000")},
      {"SemNul", raw(RegType::String, "4100")},
      {"Impar", raw(RegType::String, "410000")},
      {"Expand", RegValue::string(QStringLiteral("%TEMP%\\a"), RegType::ExpandString)},
      {"Max", RegValue::dword(0xFFFFFFFF)},
      {"DwordLongo", raw(RegType::Dword, "0100000000")},
      {"Multi", raw(RegType(7), "610000006200000000000000")},
      {"Tipo", raw(RegType(0x123), "ff")},
      {"Nenhum", raw(RegType::None, "")},
      {"@", RegValue::string(QStringLiteral("arroba"))},
      {"", RegValue::string(QStringLiteral("padrão"))},
  };
  // ASSERT stops at the first failed set, since the read-back checks would then mean nothing.
  for (const auto& c : cases) ASSERT_TRUE(key->set(QString::fromUtf8(c.name), c.value)) << c.name;
  // Read back from a fresh handle, so the file is parsed again.
  const auto again = RegistryKey::open(kKey);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = again->query(QString::fromUtf8(c.name));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.value);
  }
  const QByteArray text = readFile(dir.registryFile());
  // Quotes and backslashes in a string are written as \" and \\, and a dword as eight lowercase
  // hex digits.
  EXPECT_TRUE(text.contains("\r\n\"Escapes\"=\"C:\\\\Temp\\\\\\\"x\\\" \\\\\"\r\n"));
  EXPECT_TRUE(text.contains("\r\n\"Max\"=dword:ffffffff\r\n"));
  // ExpandString is written as hex(2) bytes, not quoted, and an unnamed type as hex(n) with n in
  // hex, so 0x123 gives hex(123).
  EXPECT_TRUE(text.contains("\r\n\"Expand\"=hex(2):25,00,54,00"));
  EXPECT_TRUE(text.contains("\r\n\"Tipo\"=hex(123):ff\r\n"));
}

// Text outside the value being written must come through every save: a value before any key
// header, damaged lines, a key header that is not valid UTF-8 with its own values, other keys and
// another hive.
TEST(Registry, KeepsUnknownKeysValuesAndDamagedLines) {
  testsupport::ScopedWorkDir dir;
  const QByteArray damaged[] = {
      "; exported by hand",
      "\"Quebrado\"=dword:xyz",
      "\"Aberto\"=\"sem fim",
      "lixo sem sentido",
      "\"Latin1\"=\"Impress\xE3o\"",  // not UTF-8
      "\"Remover\"=-",
      "\"Longo\"=hex:01,zz,\\\r\n  02,03",
  };
  QByteArray text = "Windows Registry Editor Version 5.00\r\n\"Solto\"=dword:00000001\r\n\r\n";
  text += "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n\"Id\"=dword:00000001\r\n";
  for (const QByteArray& line : damaged) text += line + "\r\n";
  text += "\"Extra\"=hex(b):ff,ff,00,00,00,00,00,01\r\n\r\n";
  const QByteArray unreadableKey = "[HKEY_CURRENT_USER\\Software\\Impress\xE3o]\r\n\"Id\"=dword:00000063\r\n";
  text += unreadableKey + "\r\n";
  text += "[HKEY_CURRENT_USER\\Software\\Outro]\r\n\"Nome\"=\"valor\"\r\n\r\n";
  text += "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Y\"=dword:00000002\r\n";
  writeFile(dir.registryFile(), text);

  // Two saves: nothing is lost on the second either.
  for (int round = 0; round < 2; ++round) {
    const auto key = RegistryKey::open(kKey);
    ASSERT_TRUE(key);
    // Round 0 writes 7 and round 1 writes 8, so reading 8 later shows the second save was made on
    // top of the first.
    key->writeInteger(QStringLiteral("Id"), 7 + round);
    key->writeString(QStringLiteral("Novo"), QStringLiteral("n"));
  }
  const QByteArray after = readFile(dir.registryFile());
  const qsizetype keyAt = after.indexOf("[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]");
  for (const QByteArray& line : damaged) {
    // Each damaged line must appear whole between line breaks, after the Parametros header.
    const qsizetype at = after.indexOf("\r\n" + line + "\r\n");
    EXPECT_GT(at, keyAt) << line.constData();  // verbatim, and still under its key
  }
  EXPECT_TRUE(after.contains("\r\n\"Solto\"=dword:00000001\r\n"));
  EXPECT_TRUE(after.contains(unreadableKey));  // its values stay its own
  const auto key = RegistryKey::open(kKey);
  EXPECT_EQ(key->readInteger(QStringLiteral("Id")), 8);
  EXPECT_EQ(*key->query(QStringLiteral("Extra")), raw(RegType::Qword, "ffff000000000001"));
  // A line that fails to parse gives no value, though its text is kept.
  EXPECT_FALSE(key->query(QStringLiteral("Quebrado")));
  EXPECT_EQ(RegistryKey::open(QStringLiteral("Software\\Outro"))->readString(QStringLiteral("Nome")), QStringLiteral("valor"));
  EXPECT_TRUE(after.contains("[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Y\"=dword:00000002\r\n"));
}

// The cases show the order of checks. A value that is missing or longer than four bytes fails with
// "Failed to get data". Four bytes or fewer of a type other than dword fails with "Invalid data
// type". A dword shorter than four bytes is accepted, and ffffffff reads as -1.
TEST(Registry, TypedReadsFollowTheWindowsRules) {
  testsupport::ScopedWorkDir dir;
  writeFile(dir.registryFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n"
            "\"Cinco\"=dword:00000005\r\n\"Menos\"=dword:ffffffff\r\n\"Texto\"=\"dois\"\r\n\"Um\"=\"1\"\r\n"
            "\"Bin\"=hex:01,00,00,00\r\n\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
            "\"Longo\"=hex(4):01,00,00,00,00\r\n\"Curto\"=hex(4):07,01\r\n\"Expand\"=hex(2):25,00,50,00,25,00,00,00\r\n");
  const auto key = RegistryKey::open(kKey);
  ASSERT_TRUE(key);

  const struct {
    const char* name;
    qint32 value;
    const char* error;
  } integers[] = {
      {"Cinco", 5, nullptr},
      {"Menos", -1, nullptr},
      {"Curto", 0x107, nullptr},
      {"Ausente", 0, "Failed to get data for 'Ausente'"},
      {"Texto", 0, "Failed to get data for 'Texto'"},  // longer than four bytes
      {"Quad", 0, "Failed to get data for 'Quad'"},
      {"Longo", 0, "Failed to get data for 'Longo'"},
      {"Um", 0, "Invalid data type for 'Um'"},  // "1" is four bytes of REG_SZ
      {"Bin", 0, "Invalid data type for 'Bin'"},
  };
  for (const auto& c : integers) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_EQ(key->readInteger(QString::fromUtf8(c.name)), c.value);
      EXPECT_EQ(c.error, nullptr);
    } catch (const Error& e) {
      // When no error is expected, the comparison is against "(no error)", so an unexpected throw
      // fails and shows its message.
      EXPECT_EQ(e.message(), QString::fromUtf8(c.error ? c.error : "(no error)"));
    }
  }

  // A missing value reads as an empty string without throwing, unlike readInteger.
  EXPECT_EQ(key->readString(QStringLiteral("Ausente")), QString());
  EXPECT_EQ(key->readString(QStringLiteral("Texto")), QStringLiteral("dois"));
  EXPECT_EQ(key->readString(QStringLiteral("Expand")), QStringLiteral("%P%"));  // not expanded
  for (const char* name : {"Cinco", "Bin"}) {
    try {
      key->readString(QString::fromUtf8(name));
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Invalid data type for '%1'").arg(QString::fromUtf8(name)));
    }
  }
}

TEST(Registry, OpenCreateAndCloseSemantics) {
  testsupport::ScopedWorkDir dir;
  EXPECT_FALSE(RegistryKey::open(kKey));
  EXPECT_FALSE(QFileInfo::exists(dir.registryFile()));  // opening never writes

  // A parent exists when only its subkey is listed; a file without the key does not have it.
  const QByteArray handWritten = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\n";
  writeFile(dir.registryFile(), handWritten);
  // A parent exists if any listed key lies below it; a key whose last name merely starts with the
  // path's last name does not count.
  EXPECT_TRUE(RegistryKey::open(QStringLiteral("Software\\Talvessa")));
  EXPECT_FALSE(RegistryKey::open(QStringLiteral("Software\\Talvessa\\Param")));
  EXPECT_TRUE(RegistryKey::create(kKey));
  // create on an existing key leaves the file byte for byte, its LF line ends included.
  EXPECT_EQ(readFile(dir.registryFile()), handWritten);  // an existing key is not rewritten

  QFile::remove(dir.registryFile());
  auto key = RegistryKey::create(kKey);
  ASSERT_TRUE(key);
  // Creating into no file writes the header and one section for each level of the path, each
  // followed by a blank line.
  EXPECT_EQ(readFile(dir.registryFile()),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Talvessa]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n\r\n");
  EXPECT_TRUE(RegistryKey::open(QStringLiteral("Software\\Talvessa")));

  key->writeInteger(QStringLiteral("Id"), 1);
  // After close the handle neither reads nor writes; it fails with an empty result or false.
  key->close();
  EXPECT_FALSE(key->query(QStringLiteral("Id")));
  EXPECT_FALSE(key->set(QStringLiteral("Id"), RegValue::dword(2)));

  // A key removed behind an open handle is gone for it too.
  auto stale = RegistryKey::open(kKey);
  // The file is replaced by one without the key, and set on the older handle fails rather than
  // adding the key back.
  writeFile(dir.registryFile(), "Windows Registry Editor Version 5.00\r\n");
  EXPECT_FALSE(stale->set(QStringLiteral("Id"), RegValue::dword(3)));

  // Rejected paths are an empty one, an empty segment from a doubled backslash, a leading
  // backslash, and a line break that would end the header line.
  for (const char* bad : {"", "Software\\\\X", "\\Software", "Software\\X\n"})
    EXPECT_FALSE(RegistryKey::create(QString::fromUtf8(bad))) << bad;
}

TEST(Registry, StorePathFollowsXdgConfigHome) {
  testsupport::ScopedWorkDir dir;
  EXPECT_EQ(RegistryKey::storePath(), dir.registryFile());
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(dir.path()));
  for (const char* xdg : {"", "relative/dir"}) {
    qputenv("XDG_CONFIG_HOME", xdg);
    // An empty or relative XDG_CONFIG_HOME is ignored, and the store goes to
    // HOME/.config/impresso/registry.reg instead.
    EXPECT_EQ(RegistryKey::storePath(), dir.path() + QStringLiteral("/.config/impresso/registry.reg")) << xdg;
  }
  qputenv("HOME", home);
}

TEST(Registry, WritesAtomically) {
  testsupport::ScopedWorkDir dir;
  auto key = RegistryKey::create(kKey);
  ASSERT_TRUE(key);
  for (int i = 0; i < 5; ++i) key->writeInteger(QStringLiteral("V%1").arg(i), i);
  const QString folder = QFileInfo(dir.registryFile()).absolutePath();
  // After five writes the folder holds only the store and its lock file.
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));

  // A write that fails half way leaves the old store whole and no temporary file behind.
  const QByteArray before = readFile(dir.registryFile());
  {
    // 16 bytes is far less than the store already holds, so rewriting it must fail; set reports
    // this as false and writeString as an Error.
    FileSizeLimit full(16);
    EXPECT_FALSE(key->set(QStringLiteral("Id"), RegValue::dword(9)));
    try {
      key->writeString(QStringLiteral("Impressora"), QStringLiteral("x"));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Failed to set data for 'Impressora'"));
    }
  }
  EXPECT_EQ(readFile(dir.registryFile()), before);
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));
}

TEST(Registry, UnwritableOrUnreadableStore) {
  testsupport::ScopedWorkDir dir;
  // The folder cannot be made: a file stands where a parent directory should be.
  writeFile(dir.filePath(QStringLiteral("arquivo")), "x");
  // Making the config folder would need a directory inside a plain file, so both create and open
  // fail.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("arquivo/config"))));
  EXPECT_FALSE(RegistryKey::create(kKey));
  EXPECT_FALSE(RegistryKey::open(kKey));

  // A store that cannot be read is neither used nor written over.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
  // A directory at the store's own path cannot be read as a file; open and create both fail and
  // leave it in place.
  ASSERT_TRUE(QDir().mkpath(dir.registryFile()));
  EXPECT_FALSE(RegistryKey::open(kKey));
  EXPECT_FALSE(RegistryKey::create(kKey));
  EXPECT_TRUE(QFileInfo(dir.registryFile()).isDir());
}

// Keeps only the permission bits, or returns 0 when stat fails, which no expected mode equals.
mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Registry, DamagedLinesStayInertOverRewrites) {
  testsupport::ScopedWorkDir dir;
  // A damaged hex value ending in a backslash, then a blank line, then a line of hex digits: joined
  // they would read as "Junto"=hex:01,02. The same when the key is listed twice.
  const QByteArray cases[] = {
      "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n\"Junto\"=hex:01,\\\r\n\r\n  02\r\n",
      "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n\"Junto\"=hex:01,\\\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Outro]\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]\r\n02\r\n",
  };
  for (const QByteArray& text : cases) {
    SCOPED_TRACE(text.constData());
    writeFile(dir.registryFile(), "Windows Registry Editor Version 5.00\r\n\r\n" + text);
    // The second round opens a store that the first round has already rewritten, so the damaged
    // lines must also stay inert in what was written.
    for (int round = 0; round < 2; ++round) {
      const auto key = RegistryKey::open(kKey);
      ASSERT_TRUE(key);
      EXPECT_FALSE(key->query(QStringLiteral("Junto")));
      key->writeInteger(QStringLiteral("Id"), round);
    }
    const QByteArray after = readFile(dir.registryFile());
    EXPECT_FALSE(RegistryKey::open(kKey)->query(QStringLiteral("Junto"))) << after.constData();
    EXPECT_TRUE(after.contains("\"Junto\"=hex:01,\\\r\n"));
    // The stray hex line may lose its leading spaces, but it must stay a line of its own.
    EXPECT_TRUE(after.contains("\r\n02\r\n") || after.contains("\r\n  02\r\n"));
  }
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  testsupport::ScopedWorkDir dir;
  ASSERT_TRUE(RegistryKey::create(kKey));
  // Two programs, each setting 100 values of its own at the same time.
  constexpr int kWriters = 2;
  constexpr int kValues = 100;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      const auto key = RegistryKey::open(kKey);
      bool ok = bool(key);
      for (int i = 0; ok && i < kValues; ++i)
        ok = key->set(QStringLiteral("W%1_%2").arg(w).arg(i), RegValue::dword(quint32(i)));
      // The exit status, 0 or 1, is all the parent reads. _exit skips the child's copy of atexit
      // handlers and test teardown.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto key = RegistryKey::open(kKey);
  int present = 0;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i) present += key->query(QStringLiteral("W%1_%2").arg(w).arg(i)) == RegValue::dword(quint32(i));
  EXPECT_EQ(present, kWriters * kValues);
}

TEST(Registry, StoreIsPrivateToItsUser) {
  testsupport::ScopedWorkDir dir;
  auto key = RegistryKey::create(kKey);
  ASSERT_TRUE(key);
  // create makes both the store and its lock file readable and writable by the owner only.
  EXPECT_EQ(modeOf(dir.registryFile()), 0600u);
  EXPECT_EQ(modeOf(dir.registryFile() + QStringLiteral(".lock")), 0600u);

  // A store copied in readable by others is tightened when read.
  ASSERT_EQ(::chmod(QFile::encodeName(dir.registryFile()).constData(), 0644), 0);
  // Opening to read turns a 0644 store back to 0600.
  EXPECT_TRUE(RegistryKey::open(kKey));
  EXPECT_EQ(modeOf(dir.registryFile()), 0600u);
}

}  // namespace
