/*
 * Tests PrintSettings against a store written in the Registry Editor export format. Each test
 * writes that file into a ScopedWorkDir, calls PrintSettings::load or save, and compares every
 * field through fieldsOf. Store files are built with keyWith from kFirstSix, dropping or replacing
 * one value where needed. firstSixLoaded gives the record expected for a key holding just those
 * six, and withChanges lays each case's differences over it. Loading covers missing stores,
 * optional values with their fallbacks, and required values whose failure throws impresso::Error.
 * Saving covers the exact written text, keeping unknown content, normalising Booleans, and leaving
 * the store untouched when a write fails.
 */
#include "settings/print_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include "common/error.h"
#include "support/temp_env.h"

using impresso::AdditionalsLayout;
using impresso::PrinterSlot;
using impresso::PrintSettings;

namespace {

// Header of the key every test fills; values under any other key header are not loaded as
// settings, as the store in ProfileWithoutTheKeyKeepsEveryDefault shows.
const QByteArray kKeyLine = "[HKEY_CURRENT_USER\\Software\\Talvessa\\Parametros]";

// Makes the store's directory first, because a fresh work dir lacks it. ASSERT_TRUE here returns
// only from this helper, so a failed open leaves the calling test running against no store.
void writeStore(const testsupport::ScopedWorkDir& dir, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(dir.registryFile()).absolutePath());
  QFile f(dir.registryFile());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A missing or unreadable store reads as empty bytes, which the tests compare like any other
// content.
QByteArray readStore(const testsupport::ScopedWorkDir& dir) {
  QFile f(dir.registryFile());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Produces the export header, a blank line, any other keys verbatim, then the key header and one
// CRLF-ended line per value. E.g. {"\"Id\"=dword:00000007"} ends with kKeyLine, CRLF, that line,
// CRLF. Lines are not checked, so malformed ones reach the loader unchanged.
QByteArray keyWith(const QList<QByteArray>& lines, const QByteArray& otherKeys = {}) {
  QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n" + otherKeys + kKeyLine + "\r\n";
  for (const QByteArray& l : lines) text += l + "\r\n";
  return text;
}

// Every field as text, so a whole record compares in one expectation with a readable diff.
QMap<QString, QString> fieldsOf(const PrintSettings& settings) {
  const auto n = [](qint32 v) { return QString::number(v); };
  const auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
  return {{"id", n(settings.storeId)},
          {"Impressora", settings.printer(PrinterSlot::First).printer},
          {"Copias", n(settings.printer(PrinterSlot::First).copies)},
          {"Margem", n(settings.printer(PrinterSlot::First).leftMargin)},
          {"Impressao", b(settings.printDirectly)},
          {"ReceberAuto", b(settings.receiveAutomatically)},
          {"Impressora2", settings.printer(PrinterSlot::Second).printer},
          {"Copias2", n(settings.printer(PrinterSlot::Second).copies)},
          {"Margem2", n(settings.printer(PrinterSlot::Second).leftMargin)},
          {"Check_Resumida2", b(settings.printer(PrinterSlot::Second).summary)},
          {"Impressora3", settings.printer(PrinterSlot::Totem).printer},
          {"Copias3", n(settings.printer(PrinterSlot::Totem).copies)},
          {"Margem3", n(settings.printer(PrinterSlot::Totem).leftMargin)},
          {"Check_Resumida3", b(settings.printer(PrinterSlot::Totem).summary)},
          {"QuebraLinha", n(qint32(settings.additionalsLayout))},
          {"ImprimirDescricaoAdicional", b(settings.printAdditionalDescriptions)},
          {"Check_Resumida1", b(settings.printer(PrinterSlot::First).summary)},
          {"TamanhoPapel", n(settings.paperWidth)},
          {"EscPos", b(settings.printer(PrinterSlot::First).escPos)},
          {"EscPos2", b(settings.printer(PrinterSlot::Second).escPos)},
          {"EscPos3", b(settings.printer(PrinterSlot::Totem).escPos)}};
}

// Overwrites or adds each changed field on a copy. A misspelt name becomes an extra entry that
// fieldsOf never produces, so the comparison fails instead of silently passing.
QMap<QString, QString> withChanges(QMap<QString, QString> fields, const QMap<QString, QString>& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) fields[it.key()] = it.value();
  return fields;
}

// Valid data for six values. RequiredValuesFailTheLoad shows that five of them must be present.
// Impressora may be absent, but if present it must be a string.
const QList<QByteArray> kFirstSix = {
    "\"Id\"=dword:00000007",     "\"Impressora\"=\"Termica80\"", "\"Copias\"=dword:00000002",
    "\"Margem\"=dword:00000003", "\"Impressao\"=dword:00000001", "\"ReceberAuto\"=dword:00000001",
};

// What a key holding only the first six values loads as.
QMap<QString, QString> firstSixLoaded() {
  // TamanhoPapel is 80 although a default record holds 0. When the key exists without TamanhoPapel
  // the loader uses 80, but when the key is missing the 0 default stays.
  return withChanges(fieldsOf(PrintSettings()), {{"id", "7"},
                                                 {"Impressora", "Termica80"},
                                                 {"Copias", "2"},
                                                 {"Margem", "3"},
                                                 {"Impressao", "true"},
                                                 {"ReceberAuto", "true"},
                                                 {"TamanhoPapel", "80"}});
}

// Whether there is no store or only a parent key, load returns a default-constructed record rather
// than failing, and loading does not create the store file.
TEST(PrintSettingsTest, ProfileWithoutTheKeyKeepsEveryDefault) {
  testsupport::ScopedWorkDir dir;
  const auto defaults = fieldsOf(PrintSettings());
  EXPECT_EQ(defaults["TamanhoPapel"], "0");
  EXPECT_EQ(fieldsOf(PrintSettings::load()), defaults);  // no store at all
  EXPECT_FALSE(QFileInfo::exists(dir.registryFile()));

  // Only the parent key is present, so its Id of 5 must not reach storeId.
  writeStore(dir,
             "Windows Registry Editor Version "
             "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Talvessa]\r\n\"Id\"=dword:5\r\n");
  EXPECT_EQ(fieldsOf(PrintSettings::load()), defaults);  // a store without the key
}

// Each case keeps the first six, optionally minus one, adds its extra lines, and expects
// firstSixLoaded plus its changes; an empty change set means the extra values were ignored. The
// slot cases fix two rules. For the Second slot, reading stops at the first bad value among
// printer, copies and margin but keeps what came before. Each Totem value is read or skipped on
// its own.
TEST(PrintSettingsTest, OptionalValuesFallBackAsGuarded) {
  const struct {
    const char* what;
    QList<QByteArray> extra;
    QMap<QString, QString> changes;
    QByteArray drop;  // one of the first six left out
  } cases[] = {
      {"only the first six", {}, {}, {}},
      {"Impressora absent reads empty", {}, {{"Impressora", ""}}, "\"Impressora\""},
      {"Impressora as REG_EXPAND_SZ, not expanded",
       {"\"Impressora\"=hex(2):25,00,50,00,25,00,00,00"},
       {{"Impressora", "%P%"}},
       "\"Impressora\""},
      {"summary 2 set, summary 3 absent",
       {"\"Check_Resumida2\"=dword:00000001"},
       {{"Check_Resumida2", "true"}},
       {}},
      {"slot 1 group stops at a wrong-typed printer",
       {"\"Impressora2\"=dword:00000001", "\"Copias2\"=dword:00000002", "\"Margem2\"=dword:00000005"},
       {},
       {}},
      {"slot 1 group keeps what it read before the failure",
       {"\"Impressora2\"=\"P2\"", "\"Copias2\"=\"duas\"", "\"Margem2\"=dword:00000005"},
       {{"Impressora2", "P2"}},
       {}},
      {"slot 2 values are guarded one by one",
       {"\"Impressora3\"=dword:00000001", "\"Copias3\"=hex:03,00,00,00", "\"Margem3\"=dword:00000004",
        "\"Check_Resumida3\"=\"sim\""},
       {{"Margem3", "4"}},
       {}},
      {"any non-zero Boolean is true",
       {"\"Check_Resumida1\"=dword:00000005", "\"Check_Resumida3\"=dword:ffffffff",
        "\"Check_Resumida2\"=dword:0"},
       {{"Check_Resumida1", "true"}, {"Check_Resumida3", "true"}},
       {}},
      {"paper 58", {"\"TamanhoPapel\"=dword:0000003a"}, {{"TamanhoPapel", "58"}}, {}},
      {"paper 0 stays 0", {"\"TamanhoPapel\"=dword:00000000"}, {{"TamanhoPapel", "0"}}, {}},
      {"paper unchecked", {"\"TamanhoPapel\"=dword:0000007b"}, {{"TamanhoPapel", "123"}}, {}},
      {"paper unreadable is 80", {"\"TamanhoPapel\"=\"58\""}, {}, {}},
      {"ESC/POS per slot; absent or unreadable is the driver path",
       {"\"EscPos\"=dword:00000001", "\"EscPos2\"=\"1\""},
       {{"EscPos", "true"}},
       {}},
      {"receipt options",
       {"\"QuebraLinha\"=dword:00000001", "\"ImprimirDescricaoAdicional\"=dword:00000001"},
       {{"QuebraLinha", "1"}, {"ImprimirDescricaoAdicional", "true"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedWorkDir dir;
    QList<QByteArray> lines;
    for (const QByteArray& l : kFirstSix)
      if (c.drop.isEmpty() || !l.startsWith(c.drop + "=")) lines += l;
    writeStore(dir, keyWith(lines + c.extra));
    // Each case uses a new work dir, so no store from an earlier case leaks into this load.
    EXPECT_EQ(fieldsOf(PrintSettings::load()), withChanges(firstSixLoaded(), c.changes));
  }
}

// A required value that is missing or unreadable throws impresso::Error naming that value. Missing
// values and data that do not fit a DWORD report "Failed to get data"; a wrong registry type
// reports "Invalid data type".
TEST(PrintSettingsTest, RequiredValuesFailTheLoad) {
  const struct {
    const char* replaced;  // which of the first six, and what stands in its place ("" = absent)
    QByteArray line;
    const char* error;
  } cases[] = {
      {"\"Id\"", "", "Failed to get data for 'Id'"},
      {"\"Copias\"", "\"Copias\"=\"dois\"", "Failed to get data for 'Copias'"},  // longer than a DWORD
      {"\"Margem\"", "\"Margem\"=hex:02,00,00,00", "Invalid data type for 'Margem'"},
      {"\"Impressao\"", "\"Impressao\"=hex(b):01,00,00,00,00,00,00,00", "Failed to get data for 'Impressao'"},
      {"\"ReceberAuto\"", "\"ReceberAuto\"=\"1\"", "Invalid data type for 'ReceberAuto'"},
      {"\"ReceberAuto\"", "", "Failed to get data for 'ReceberAuto'"},
      {"\"Impressora\"", "\"Impressora\"=dword:00000001", "Invalid data type for 'Impressora'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    testsupport::ScopedWorkDir dir;
    QList<QByteArray> lines;
    // Puts the case's line where the named value stood, or leaves the value out when the line is
    // empty; the other five keep their places.
    for (const QByteArray& l : kFirstSix) {
      if (!l.startsWith(QByteArray(c.replaced) + "="))
        lines += l;
      else if (!c.line.isEmpty())
        lines += c.line;
    }
    // A valid paper width is added so the replaced value is the only bad one.
    writeStore(dir, keyWith(lines + QList<QByteArray>{"\"TamanhoPapel\"=dword:0000003a"}));
    try {
      const auto settings = PrintSettings::load();
      // Reached only if load returns. An exception of any other type escapes the loop, and gtest
      // reports the test as failed.
      ADD_FAILURE() << "loaded";
    } catch (const impresso::Error& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
    }
  }
}

// A full round trip: every field gets a non-default value, and loading back must equal
// fieldsOf(settings). The exact text also checks encoding. Margem -1 is written as dword:ffffffff.
// The printer name's backslashes are doubled and its quotes escaped, and é is written as raw UTF-8
// bytes.
TEST(PrintSettingsTest, SaveCreatesTheKeyAndLoadsBackTheSameValues) {
  testsupport::ScopedWorkDir dir;
  PrintSettings settings;
  settings.storeId = 123;
  settings.printer(PrinterSlot::First).printer = QStringLiteral("\\\\srv\\Térmica \"80\"");
  settings.printer(PrinterSlot::First).copies = 2;
  settings.printer(PrinterSlot::First).leftMargin = -1;
  settings.printDirectly = true;
  settings.receiveAutomatically = true;
  settings.printer(PrinterSlot::Second).printer = QStringLiteral("Cozinha");
  settings.printer(PrinterSlot::Second).copies = 3;
  settings.printer(PrinterSlot::Second).leftMargin = 4;
  settings.printer(PrinterSlot::Second).summary = true;
  settings.printer(PrinterSlot::Totem).printer = QStringLiteral("Totem");
  settings.printer(PrinterSlot::Totem).copies = 5;
  settings.printer(PrinterSlot::Totem).summary = false;
  settings.printer(PrinterSlot::Totem).leftMargin = 6;
  settings.additionalsLayout = AdditionalsLayout::OnePerLine;
  settings.printAdditionalDescriptions = true;
  settings.printer(PrinterSlot::First).summary = true;
  settings.paperWidth = 58;
  settings.printer(PrinterSlot::Second).escPos = true;
  ASSERT_TRUE(settings.save());
  EXPECT_EQ(fieldsOf(PrintSettings::load()), fieldsOf(settings));

  const QByteArray text = readStore(dir);
  // Missing parent keys are written as headers of their own before the key itself.
  EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software]\r\n"));
  EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Talvessa]\r\n"));
  // All 21 values, in the order they are written, with their types.
  const QByteArray expected = kKeyLine +
                              "\r\n"
                              "\"Id\"=dword:0000007b\r\n"
                              "\"Impressora\"=\"\\\\\\\\srv\\\\T\xC3\xA9rmica \\\"80\\\"\"\r\n"
                              "\"Copias\"=dword:00000002\r\n"
                              "\"Margem\"=dword:ffffffff\r\n"
                              "\"Impressao\"=dword:00000001\r\n"
                              "\"ReceberAuto\"=dword:00000001\r\n"
                              "\"Impressora2\"=\"Cozinha\"\r\n"
                              "\"Copias2\"=dword:00000003\r\n"
                              "\"Margem2\"=dword:00000004\r\n"
                              "\"Check_Resumida2\"=dword:00000001\r\n"
                              "\"Impressora3\"=\"Totem\"\r\n"
                              "\"Copias3\"=dword:00000005\r\n"
                              "\"Margem3\"=dword:00000006\r\n"
                              "\"Check_Resumida3\"=dword:00000000\r\n"
                              "\"QuebraLinha\"=dword:00000001\r\n"
                              "\"ImprimirDescricaoAdicional\"=dword:00000001\r\n"
                              "\"Check_Resumida1\"=dword:00000001\r\n"
                              "\"TamanhoPapel\"=dword:0000003a\r\n"
                              "\"EscPos\"=dword:00000000\r\n"
                              "\"EscPos2\"=dword:00000001\r\n"
                              "\"EscPos3\"=dword:00000000\r\n";
  EXPECT_TRUE(text.contains(expected)) << text.constData();
  // After the save the directory holds exactly the store and its lock file, so the save leaves no
  // other file there.
  EXPECT_EQ(QDir(QFileInfo(dir.registryFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));
}

// Loading reads dword 5 as true and saving writes it back as 1. The unknown QWORD value, the
// malformed line and the other key before this one all survive the rewrite verbatim. The reload
// shows the first six kept their values.
TEST(PrintSettingsTest, SaveNormalisesBooleansAndKeepsWhatItDoesNotKnow) {
  testsupport::ScopedWorkDir dir;
  writeStore(dir, keyWith(kFirstSix + QList<QByteArray>{"\"Check_Resumida2\"=dword:00000005",
                                                        "\"Extra\"=hex(b):01,02", "linha estragada"},
                          "[HKEY_CURRENT_USER\\Software\\Outro]\r\n\"A\"=\"b\"\r\n\r\n"));
  const auto settings = PrintSettings::load();
  EXPECT_TRUE(settings.printer(PrinterSlot::Second).summary);
  ASSERT_TRUE(settings.save());
  const QByteArray text = readStore(dir);
  EXPECT_TRUE(text.contains("\r\n\"Check_Resumida2\"=dword:00000001\r\n"));
  EXPECT_TRUE(text.contains("\r\n\"Extra\"=hex(b):01,02\r\n"));
  EXPECT_TRUE(text.contains("\r\nlinha estragada\r\n"));
  EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Outro]\r\n\"A\"=\"b\"\r\n"));
  EXPECT_EQ(fieldsOf(PrintSettings::load()), withChanges(firstSixLoaded(), {{"Check_Resumida2", "true"}}));
}

// The flags are true for a stored 1 alone (a check box's any-non-zero rule does not apply to
// them); the layout knows 0 and 1, anything else joins every additional. Saved back as 1/0.
TEST(PrintSettingsTest, FlagsAndLayoutReadTheStoredNumbers) {
  const struct {
    QByteArray stored;
    QMap<QString, QString> loaded;
    QByteArray saved;
  } cases[] = {
      {"00000001",
       {{"Impressao", "true"},
        {"ReceberAuto", "true"},
        {"ImprimirDescricaoAdicional", "true"},
        {"QuebraLinha", "1"}},
       "00000001"},
      {"00000000",
       {{"Impressao", "false"},
        {"ReceberAuto", "false"},
        {"ImprimirDescricaoAdicional", "false"},
        {"QuebraLinha", "0"}},
       "00000000"},
      {"00000002",
       {{"Impressao", "false"},
        {"ReceberAuto", "false"},
        {"ImprimirDescricaoAdicional", "false"},
        {"QuebraLinha", "2"}},
       "00000000"},
      {"ffffffff",
       {{"Impressao", "false"},
        {"ReceberAuto", "false"},
        {"ImprimirDescricaoAdicional", "false"},
        {"QuebraLinha", "2"}},
       "00000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.constData());
    testsupport::ScopedWorkDir dir;
    QList<QByteArray> lines;
    // All four values get the same stored number, so one case checks both the flag rule and the
    // layout rule on identical input.
    for (const char* name : {"Impressao", "ReceberAuto", "ImprimirDescricaoAdicional", "QuebraLinha"})
      lines << "\"" + QByteArray(name) + "\"=dword:" + c.stored;
    // Only four of the first six are listed here; Impressao and ReceberAuto come from lines, so
    // c.loaded overrides their values in firstSixLoaded.
    writeStore(dir, keyWith(QList<QByteArray>{"\"Id\"=dword:00000007", "\"Impressora\"=\"Termica80\"",
                                              "\"Copias\"=dword:00000002", "\"Margem\"=dword:00000003"} +
                            lines));
    const PrintSettings settings = PrintSettings::load();
    EXPECT_EQ(fieldsOf(settings), withChanges(firstSixLoaded(), c.loaded));
    ASSERT_TRUE(settings.save());
    const QByteArray text = readStore(dir);
    // Only the three flags are checked in the saved text; the QuebraLinha line written back is not
    // checked.
    for (const char* name : {"Impressao", "ReceberAuto", "ImprimirDescricaoAdicional"})
      EXPECT_TRUE(text.contains("\r\n\"" + QByteArray(name) + "\"=dword:" + c.saved + "\r\n")) << name;
  }
}

// Covers two ways a save can fail. When the key cannot be opened or created, save returns false.
// When the write itself fails, save throws and the old store stays intact.
TEST(PrintSettingsTest, SaveFailures) {
  testsupport::ScopedWorkDir dir;
  // The key can be neither opened nor created: false, and nothing written.
  QFile blocker(dir.filePath(QStringLiteral("bloqueio")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A regular file named bloqueio sits where a directory would have to be, so nothing under
  // bloqueio/config can be created.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("bloqueio/config"))));
  PrintSettings settings;
  settings.storeId = 1;
  EXPECT_FALSE(settings.save());

  // The key exists but the store cannot be written (a full disk): with no room at all, and with
  // room for the first values only. The save is all or nothing: the store stays as it was and the
  // settings still load.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
  writeStore(dir, keyWith(kFirstSix));
  const QByteArray before = readStore(dir);
  settings.printer(PrinterSlot::Second).printer = QStringLiteral("Cozinha");
  // A 16-byte limit leaves no room for the new store at all. before.size() + 8 leaves room for
  // only part of it, because the rewrite adds Impressora2 and every other value this key lacked.
  for (const rlim_t limit : {rlim_t(16), rlim_t(before.size() + 8)}) {
    SCOPED_TRACE(limit);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the test
    // process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &full);
    QString error;
    try {
      settings.save();
    } catch (const impresso::Error& e) {
      error = e.message();
    }
    // Limit and handler are restored before the checks, so the reads below and the next iteration
    // run without the cap.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    // For both limits the failure must be thrown and must name 'Id'. If save returned false
    // without throwing, error would stay empty and this check would fail.
    EXPECT_EQ(error, QStringLiteral("Failed to set data for 'Id'"));
    EXPECT_EQ(readStore(dir), before);
    EXPECT_EQ(fieldsOf(PrintSettings::load()), firstSixLoaded());
  }
}

}  // namespace
