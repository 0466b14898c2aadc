// `impresso configure`: a store set up from the command line as the settings windows would leave
// it, options left out kept, the password only from standard input or an owner-only file and
// never shown, and --check telling whether the store's orders can be read. The built program
// against the private MariaDB; no display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "cli/cli_program.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/file_bytes.h"
#include "support/store_setup.h"
#include "support/temp_env.h"
#include "support/test_mariadb.h"

using namespace impresso;
using clitest::ProgramRun;
using clitest::runImpresso;

namespace {

// The company row made in SetUp uses this id, and the literal "42" passed as --store-id and read
// back in the messages must match it.
constexpr int kStoreId = 42;

// Every field of the record, to compare two at once.
QString printSettingsText(const PrintSettings& s) {
  // Store-wide fields come first, then five per printer slot in the order PrintSettings::printers
  // holds them. Two records that differ anywhere give different strings.
  QStringList fields{QString::number(s.storeId),
                     QString::number(s.printDirectly),
                     QString::number(s.receiveAutomatically),
                     QString::number(static_cast<int>(s.additionalsLayout)),
                     QString::number(s.printAdditionalDescriptions),
                     QString::number(s.paperWidth)};
  for (const PrinterSettings& p : s.printers)
    fields << p.printer << QString::number(p.copies) << QString::number(p.leftMargin)
           << QString::number(p.summary) << QString::number(p.escPos);
  // Joining with '|' turns a whole record into one value. A single EXPECT_EQ then compares two
  // records and prints both when they differ.
  return fields.join('|');
}

// Each test gets its own ScopedWorkDir and TestDatabase. The program is run in that folder, and
// settings.sdb appears there unless --store-folder moves it.
class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store name "Pizzaria Bella" is what --check prints beside "loja 42". Later, a case with
    // store 77 relies on there being no company row with that id.
    db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (%1, 'Pizzaria Bella'); "
                           "INSERT INTO users_company (id, name) VALUES (3, 'Caixa')")
                .arg(kStoreId));
  }

  // The connection options of the test database, password left out.
  QStringList connectionArgs() const {
    // The password is left out so that each test picks how it is given: a file, standard input or
    // a terminal.
    const ConnectionSettings c = db.connectionSettings();
    return {"--server", c.server, "--port", c.port, "--database", c.database, "--user", c.username};
  }

  // Permissions are set after the text is written, so the file the program sees has exactly the
  // mode asked for. EXPECT rather than ASSERT is used because gtest's ASSERT macros only work in
  // functions returning void.
  QString writePasswordFile(const QString& name, const QByteArray& text, QFile::Permissions permissions) {
    QFile f(work.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    EXPECT_TRUE(f.setPermissions(permissions));
    return f.fileName();
  }

  // "configure" is always put first, and the program runs in the work folder with no extra
  // environment. `input` becomes its standard input for --password-stdin.
  ProgramRun run(const QStringList& args, const QByteArray& input = {}) {
    return runImpresso(QStringList{"configure"} + args, work.path(), {}, input);
  }

  // This reads back, in the test's own process, the connection that the program stored.
  static ConnectionSettings storedConnection() {
    LocalSettings local;
    EXPECT_NO_THROW(local.open());
    return local.connection();
  }

  testsupport::ScopedWorkDir work;
  testsupport::TestDatabase db;
};

// One run sets every option the windows have and checks the store. Afterwards the printer record
// and the connection are read back field by field.
TEST_F(ConfigureTest, EverySettingOfTheWindowsIsStoredAndTheStoreChecks) {
  const QByteArray password = db.connectionSettings().password.toUtf8();
  // The trailing "\n" is written on purpose, since the stored password must come back without it.
  const QString file = writePasswordFile("senha", password + "\n", QFile::ReadOwner | QFile::WriteOwner);
  // This makes exactly one waiting order, which is where the "1 aguardando" in the success line
  // comes from.
  testsupport::insertWaitingOrder(db, kStoreId, QStringLiteral("5001"));

  const ProgramRun r = run(connectionArgs() + QStringList{"--password-file",
                                                          file,
                                                          "--domain",
                                                          "bella.example",
                                                          "--tls-required=0",
                                                          "--store-id",
                                                          "42",
                                                          "--direct",
                                                          "1",
                                                          "--receive-auto",
                                                          "1",
                                                          "--paper",
                                                          "58",
                                                          "--line-break",
                                                          "1",
                                                          "--descriptions",
                                                          "1",
                                                          "--printer1",
                                                          "Balcao",
                                                          "--copies1",
                                                          "2",
                                                          "--margin1",
                                                          "3",
                                                          "--summary1",
                                                          "0",
                                                          "--escpos1",
                                                          "1",
                                                          "--printer2",
                                                          "Cozinha",
                                                          "--copies2",
                                                          "1",
                                                          "--margin2",
                                                          "0",
                                                          "--summary2",
                                                          "1",
                                                          "--escpos2",
                                                          "0",
                                                          "--printer3",
                                                          "",
                                                          "--copies3",
                                                          "0",
                                                          "--margin3",
                                                          "50",
                                                          "--summary3",
                                                          "1",
                                                          "--escpos3",
                                                          "1",
                                                          "--check"});
  // If the run failed, its standard error is printed so the reason shows.
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Configurações salvas com sucesso!")) << r.out.toStdString();
  // The connection is written into settings.sdb in the work folder, which is the program's working
  // directory.
  EXPECT_TRUE(r.out.contains("Conexão gravada em " + work.filePath("settings.sdb"))) << r.out.toStdString();
  EXPECT_TRUE(
      r.out.contains("Sucesso: os pedidos da loja 42 (Pizzaria Bella) podem ser lidos; 1 aguardando "
                     "impressão."))
      << r.out.toStdString();
  // Neither the saving messages nor the check messages may echo the password.
  EXPECT_FALSE(r.out.contains(QString::fromUtf8(password)));

  // `--line-break 1` is expected to become AdditionalsLayout::OnePerLine, and `--descriptions 1`
  // to become printAdditionalDescriptions.
  const PrintSettings s = PrintSettings::load();
  EXPECT_EQ(s.storeId, 42);
  EXPECT_TRUE(s.printDirectly);
  EXPECT_TRUE(s.receiveAutomatically);
  EXPECT_EQ(s.paperWidth, 58);
  EXPECT_EQ(s.additionalsLayout, AdditionalsLayout::OnePerLine);
  EXPECT_TRUE(s.printAdditionalDescriptions);
  struct Slot {
    PrinterSlot slot;
    const char* printer;
    int copies, margin;
    bool summary, escPos;
  };
  // This maps the numbered options to slots: 1 to First, 2 to Second, and 3 to Totem. The empty
  // printer3 name and margin 50 check that blank and edge values are kept as given.
  for (const Slot& e : {Slot{PrinterSlot::First, "Balcao", 2, 3, false, true},
                        Slot{PrinterSlot::Second, "Cozinha", 1, 0, true, false},
                        Slot{PrinterSlot::Totem, "", 0, 50, true, true}}) {
    const PrinterSettings& p = s.printer(e.slot);
    EXPECT_EQ(p.printer, e.printer);
    EXPECT_EQ(p.copies, e.copies) << e.printer;
    EXPECT_EQ(p.leftMargin, e.margin) << e.printer;
    EXPECT_EQ(p.summary, e.summary) << e.printer;
    EXPECT_EQ(p.escPos, e.escPos) << e.printer;
  }
  const ConnectionSettings c = storedConnection();
  const ConnectionSettings expected = db.connectionSettings();
  EXPECT_EQ(c.server, expected.server);
  EXPECT_EQ(c.port, expected.port);
  EXPECT_EQ(c.database, expected.database);
  EXPECT_EQ(c.username, expected.username);
  EXPECT_EQ(c.password, expected.password);  // the line end is not part of it
  EXPECT_EQ(c.domain, "bella.example");
  EXPECT_FALSE(c.requireTls);

  // --show: what is in force, the password's presence but never the password.
  const ProgramRun shown = run({"--show"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  // The output is split into lines and each line is matched whole. "  printer3: " therefore proves
  // that an empty name is shown as nothing, not left out.
  for (const QString& line :
       {QStringLiteral("  server: ") + expected.server, QStringLiteral("  database: ") + expected.database,
        QStringLiteral("  password: (gravada)"), QStringLiteral("  domain: bella.example"),
        QStringLiteral("  tls-required: 0"), QStringLiteral("  store-id: 42"),
        QStringLiteral("  printer1: Balcao"), QStringLiteral("  escpos1: 1"), QStringLiteral("  printer3: "),
        QStringLiteral("  margin3: 50"), QStringLiteral("  paper: 58"), QStringLiteral("  receive-auto: 1")})
    EXPECT_TRUE(shown.out.split('\n').contains(line)) << line.toStdString() << "\n"
                                                      << shown.out.toStdString();
  // --show prints "(gravada)" where the password would be.
  EXPECT_FALSE(shown.out.contains(QString::fromUtf8(password)));
}

// The stored state is set up beforehand. A run that names only a few options must change exactly
// those options.
TEST_F(ConfigureTest, OptionsLeftOutKeepWhatIsStored) {
  PrintSettings before;
  before.storeId = kStoreId;
  before.receiveAutomatically = true;  // no window shows it; nothing given here must reset it
  before.paperWidth = 80;
  before.printer(PrinterSlot::First) = {"Balcao", 2, 4, true, false};
  before.printer(PrinterSlot::Totem) = {"Totem", 1, 0, true, true};
  ASSERT_TRUE(before.save());
  ConnectionSettings connection = db.connectionSettings();
  connection.domain = QStringLiteral("bella.example");
  connection.requireTls = true;
  // The domain and TLS flag differ from the test database's defaults, so keeping them proves they
  // were not reset.
  testsupport::storeConnection(connection);

  // `--printer3=` with an empty value clears the name. "nova-senha\r\n" shows that both the CR and
  // the LF are dropped from a password read on standard input.
  const ProgramRun r = run({"--copies1", "3", "--printer3=", "--password-stdin"}, "nova-senha\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

  // The expected record is `before` with only two changes: slot 1 copies becomes 3 and the Totem
  // name is cleared. Every other field, receiveAutomatically included, must compare equal.
  PrintSettings expected = before;
  expected.printer(PrinterSlot::First).copies = 3;
  expected.printer(PrinterSlot::Totem).printer.clear();
  const PrintSettings after = PrintSettings::load();
  EXPECT_EQ(printSettingsText(after), printSettingsText(expected));
  const ConnectionSettings stored = storedConnection();
  EXPECT_EQ(stored.password, "nova-senha");
  EXPECT_EQ(stored.server, connection.server);
  EXPECT_EQ(stored.database, connection.database);
  EXPECT_EQ(stored.domain, "bella.example");
  // The password changed but requireTls stayed, so giving one connection option does not reset the
  // others.
  EXPECT_TRUE(stored.requireTls);
}

// A printer named without copies prints one copy, as the window's slot shows; 0 copies given on
// purpose is kept and warned of, as the window asks before saving it.
TEST_F(ConfigureTest, PrinterNamedWithoutCopiesPrintsOneAndZeroCopiesAreWarnedOf) {
  // This is the warning text that case "0 copies asked for" expects on standard error, and that
  // every other case must not print.
  const QString kZeroCopies = QStringLiteral("está com 0 cópias");
  const struct {
    const char* name;
    PrinterSettings stored;  // slot 2 before
    QStringList args;
    int copies;  // slot 2 after
    bool warned;
  } cases[] = {
      {"new printer, no copies", {}, {"--printer2", "Cozinha"}, 1, false},
      {"the README's example", {}, {"--printer1", "Termica80", "--copies1", "1", "--printer2", "Cozinha", "--summary2", "1"}, 1, false},
      {"another printer keeps its copies", {"Cozinha", 3, 0, false, false}, {"--printer2", "Bar"}, 3, false},
      {"a stored 0 with a new name", {"Cozinha", 0, 0, false, false}, {"--printer2", "Bar"}, 1, false},
      {"0 copies asked for", {}, {"--printer2", "Cozinha", "--copies2", "0"}, 0, true},
  };
  // Example of the copies rule: a stored "Cozinha" with 3 copies renamed to "Bar" keeps 3. A
  // stored "Cozinha" with 0 copies renamed to "Bar" becomes 1, so a stored 0 is not kept across a
  // new name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case saves a fresh record, so no slot state carries over from the case before.
    PrintSettings before;
    before.storeId = kStoreId;
    before.printer(PrinterSlot::Second) = c.stored;
    ASSERT_TRUE(before.save());
    const ProgramRun r = run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const PrintSettings after = PrintSettings::load();
    EXPECT_EQ(after.printer(PrinterSlot::Second).copies, c.copies);
    EXPECT_EQ(r.err.contains(kZeroCopies), c.warned) << r.err.toStdString();
    // Only the README case names printer 1, and there its explicit "--copies1 1" must be stored as
    // 1.
    if (c.args.contains("--printer1")) EXPECT_EQ(after.printer(PrinterSlot::First).copies, 1);
  }
}

// The orders statement's plan: a whole read of the orders table is said once, as a note beside
// the success; with the platform's index nothing is said.
TEST_F(ConfigureTest, CheckSaysWhenTheOrdersStatementReadsTheWholeOrdersTable) {
  // Thirty waiting orders give the table rows to read. The second check then reports "30
  // aguardando".
  for (int code = 1; code <= 30; ++code) testsupport::insertWaitingOrder(db, kStoreId, QString::number(code));
  testsupport::storeConnection(db.connectionSettings());
  const QString warning = QStringLiteral("impresso: A consulta de pedidos lê a tabela orders inteira (");

  // The first check runs before any index exists, so the plan reads the whole table.
  ProgramRun r = run({"--store-id", "42", "--check"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Sucesso: os pedidos da loja 42")) << r.out.toStdString();
  // The note must appear exactly once per check, not once per statement or per row.
  EXPECT_EQ(r.err.count(warning), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(" linhas) a cada ciclo: peça à plataforma um índice em orders (company_id, "
                             "status, printed)\n"))
      << r.err.toStdString();

  // An index on exactly these three columns is what the note asks the platform for. With it in
  // place, the note must not appear.
  db.exec(QStringLiteral("CREATE INDEX waiting ON orders (company_id, status, printed)"));
  // No --store-id is given here, so the check uses the 42 stored by the run before.
  r = run({"--check"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Sucesso: os pedidos da loja 42 (Pizzaria Bella) podem ser lidos; 30 aguardando"))
      << r.out.toStdString();
  EXPECT_FALSE(r.err.contains("orders inteira")) << r.err.toStdString();
}

// Each way the store's orders can fail to be read is said, with exit code 1.
TEST_F(ConfigureTest, CheckSaysWhyTheOrdersCannotBeRead) {
  // A platform user that may connect but not read the orders.
  const QString user = QStringLiteral("sem_pedidos_%1").arg(QCoreApplication::applicationPid());
  // The user may read only the company table. It can log in and find store 42, and then fails on
  // orders, which is the third case.
  db.exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'x1'; "
                         "GRANT SELECT ON %2.company TO '%1'@'%'")
              .arg(user, db.name()));
  const ConnectionSettings c = db.connectionSettings();
  struct Case {
    QString what;
    QStringList args;
    QByteArray password;
    QString message;
  };
  // Each case breaks one step in turn: login, the store's existence, reading orders, and having a
  // store id at all.
  const Case cases[] = {
      {"wrong password", connectionArgs() + QStringList{"--store-id", "42"}, "errada",
       "Erro de comunicaçao: "},
      {"no such store", connectionArgs() + QStringList{"--store-id", "77"}, c.password.toUtf8(),
       "A loja 77 não existe no banco de dados \"" + db.name() + "\""},
      {"orders not readable", connectionArgs() + QStringList{"--user", user, "--store-id", "42"}, "x1",
       "Os pedidos da loja 42 não podem ser lidos: "},
      {"no store id", connectionArgs() + QStringList{"--store-id", "0"}, c.password.toUtf8(),
       "Nenhum id de loja (company_id) configurado"},
  };
  for (const Case& k : cases) {
    QStringList args = k.args;
    // The last --user wins in the case that gives its own.
    if (args.count("--user") == 2) args.remove(args.indexOf("--user"), 2);
    // The password goes through standard input with a trailing newline, as a pipe would give it.
    const ProgramRun r = run(args + QStringList{"--password-stdin", "--check"}, k.password + "\n");
    EXPECT_EQ(r.exitCode, 1) << k.what.toStdString() << "\n" << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("impresso: " + k.message)) << k.what.toStdString() << "\n"
                                                          << r.err.toStdString();
    // Failure messages, the login error included, must never repeat the password that was given.
    EXPECT_FALSE(r.err.contains(QString::fromUtf8(k.password))) << k.what.toStdString();
  }
  // The user is dropped at the end so the next run can create it again. Its name carries the PID
  // so that concurrent runs do not clash.
  db.exec(QStringLiteral("DROP USER '%1'@'%'").arg(user));
}

// A refused password stores nothing at all, whatever else was given.
TEST_F(ConfigureTest, PasswordThatCannotBeTakenStoresNothing) {
  // Owner read/write plus group read is already refused, because a file readable by others is not
  // accepted.
  const QString open =
      writePasswordFile("aberta", "segredo\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  const QString worldWritable =
      writePasswordFile("gravavel", "segredo\n", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
  // What could be put in place of a checked file: a FIFO no one writes to, a link to another file.
  const QString fifo = work.filePath("fifo");
  // If the program opened this FIFO to read it, the run would block with no writer until
  // runProgram's 60-second limit and give exit code -1. Expecting exit code 1 shows it is rejected
  // without being read.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString ownerOnly = writePasswordFile("so_dono", "segredo\n", QFile::ReadOwner | QFile::WriteOwner);
  const QString link = work.filePath("link");
  // The target file is owner-only and would be accepted itself. The link is refused for being a
  // link.
  ASSERT_TRUE(QFile::link(ownerOnly, link));
  struct Case {
    QStringList args;
    QByteArray input;
    QString message;
  };
  const Case cases[] = {
      {{"--password-file", open},
       {},
       "pode ser lido ou alterado por outros usuários; deixe-o só para o dono"},
      {{"--password-file", worldWritable}, {}, "pode ser lido ou alterado por outros usuários"},
      {{"--password-file", "nenhuma"},
       {},
       "Não foi possível ler o arquivo da senha \"nenhuma\": arquivo não encontrado"},
      {{"--password-file", fifo}, {}, "\": não é um arquivo"},
      {{"--password-file", link}, {}, "\": é um link simbólico"},
      {{"--password-stdin"}, "", "A senha lida de a entrada padrão está vazia"},
      {{"--password-stdin"}, "uma\nduas\n", "A senha lida de a entrada padrão tem mais de uma linha"},
  };
  for (const Case& k : cases) {
    // A server and store id are always given, so the store would be written if the password were
    // accepted. This lets the checks below show that nothing was written.
    const ProgramRun r = run(QStringList{"--server", "db.example", "--store-id", "9"} + k.args, k.input);
    const std::string what = k.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, 1) << what;
    EXPECT_TRUE(r.err.contains(k.message)) << what << "\n" << r.err.toStdString();
    // Whatever the reason for the refusal, the file's contents never reach the error output.
    EXPECT_FALSE(r.err.contains("segredo")) << what;
  }
  EXPECT_FALSE(QFileInfo::exists(work.filePath("settings.sdb")));
  // The registry file is checked as well as settings.sdb, so no part of the settings is left
  // behind.
  EXPECT_FALSE(QFileInfo::exists(work.registryFile()));
}

// The appearance window's settings: a colour as #RRGGBB, pictures the window would take.
TEST_F(ConfigureTest, AppearanceIsStoredAsTheWindowStoresIt) {
  QImage logo(8, 8, QImage::Format_RGB32);
  logo.fill(Qt::red);
  // This is a real 8×8 PNG, so it loads as an image.
  ASSERT_TRUE(logo.save(work.filePath("logo.png")));
  QFile fake(work.filePath("falso.png"));
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  // The file has a .png name but its bytes are not an image, so only loading it can reject it.
  fake.write("não é uma imagem");
  fake.close();

  // A picture that does not load stores nothing, the colour given with it included.
  const ProgramRun bad = run({"--color", "#8B52FF", "--logo", "falso.png"});
  // The colour given in the same run is not stored either, because settings.sdb is never created.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_TRUE(bad.err.contains("Não foi possível carregar a imagem \"falso.png\"")) << bad.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(work.filePath("settings.sdb")));

  const ProgramRun r = run({"--color", "#8B52FF", "--logo", "logo.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  {
    LocalSettings local;
    ASSERT_NO_THROW(local.open());
    // Example: #8B52FF has R=8B, G=52, B=FF. Reversed into 0x00BBGGRR, that gives 0x00FF528B.
    EXPECT_EQ(local.color(), 0x00FF528Bu);  // 0x00BBGGRR
    // The logo is stored as the Base64 of the file's exact bytes, not as a re-encoded image.
    EXPECT_EQ(local.logo(),
              QString::fromLatin1(testsupport::readBytes(work.filePath("logo.png")).toBase64()));
    // The icon was never given, so it stays empty.
    EXPECT_EQ(local.icon(), "");
  }
  // Left out, the colour and the logo stay.
  ASSERT_EQ(run({"--color", "clRed"}).exitCode, 0);
  const ProgramRun shown = run({"--show"});
  EXPECT_TRUE(shown.out.contains("  color: clRed\n  icon: (nenhum)\n  logo: (gravado)\n"))
      << shown.out.toStdString();
}

// At a terminal the password is asked for and not echoed: typed after the prompt, it never shows.
TEST_F(ConfigureTest, PasswordTypedAtATerminalIsNotEchoed) {
  QProcess terminal;
  terminal.setWorkingDirectory(work.path());
  terminal.setProcessChannelMode(QProcess::MergedChannels);
  // `script -qec` runs the command on a pseudo-terminal. -e makes script's exit code the
  // command's, and the typescript goes to /dev/null. Even with --password-stdin the program sees a
  // terminal and prompts.
  terminal.start(
      QStringLiteral("script"),
      {"-qec", clitest::kProgram + " configure --server db.example --password-stdin", "/dev/null"});
  QByteArray seen;
  while (!seen.contains("Senha: ") && terminal.waitForReadyRead(30000)) seen += terminal.readAll();
  ASSERT_TRUE(seen.contains("Senha: ")) << seen.toStdString();
  // This is written only after the prompt, so it reaches the program while the echo is off.
  terminal.write("digitada\n");
  ASSERT_TRUE(terminal.waitForFinished(30000));
  seen += terminal.readAll();
  EXPECT_EQ(terminal.exitCode(), 0) << seen.toStdString();
  // Merged channels hold everything the terminal showed. With the echo off, the pseudo-terminal
  // never shows the typed text back.
  EXPECT_FALSE(seen.contains("digitada")) << seen.toStdString();
  EXPECT_EQ(storedConnection().password, "digitada");
}

// Ctrl-C at the prompt ends the program and gives the terminal its echo back. The shell around it
// ignores the signal, so that it can show the terminal's settings afterwards.
TEST_F(ConfigureTest, CtrlCAtThePasswordPromptGivesTheEchoBack) {
  QProcess terminal;
  terminal.setWorkingDirectory(work.path());
  terminal.setProcessChannelMode(QProcess::MergedChannels);
  // The subshell resets SIGINT to its default with `trap - INT` and then execs the program. The
  // outer shell keeps ignoring it, so it survives to print the exit status and `stty -a`.
  terminal.start(QStringLiteral("script"),
                 {"-qec",
                  "trap '' INT; (trap - INT; exec " + clitest::kProgram +
                      " configure --server db.example --password-stdin); echo saiu=$?; stty -a",
                  "/dev/null"});
  QByteArray seen;
  while (!seen.contains("Senha: ") && terminal.waitForReadyRead(30000)) seen += terminal.readAll();
  ASSERT_TRUE(seen.contains("Senha: ")) << seen.toStdString();
  // 0x03 is Ctrl-C. The pseudo-terminal's line discipline turns it into SIGINT for the foreground
  // process.
  terminal.write("\x03");
  ASSERT_TRUE(terminal.waitForFinished(30000));
  seen += terminal.readAll();
  // This is the shell's 128 plus the signal number, with SIGINT being 2.
  EXPECT_TRUE(seen.contains("saiu=130")) << seen.toStdString();  // ended by SIGINT
  // "echo" must stand alone, preceded by a start, space or ';'. "-echo" does not match because of
  // the '-', and echoe/echok/echoctl do not match because of the following letters.
  static const QRegularExpression echoOn(QStringLiteral("(^|[\\s;])echo(\\s|;|$)"));
  EXPECT_TRUE(echoOn.match(QString::fromUtf8(seen)).hasMatch()) << seen.toStdString();
  // Interrupted at the prompt, the program stores nothing.
  EXPECT_FALSE(QFileInfo::exists(work.filePath("settings.sdb")));
}

// The private MariaDB offers no TLS: said by --check; "no TLS" is never accepted as a certificate,
// and a certificate known beforehand is pinned without asking the server, and shown.
TEST_F(ConfigureTest, ServerWithoutTlsIsSaidAndNeverReplacesAPin) {
  // A store's name with terminal control sequences (window title, cursor) in it.
  db.exec(QStringLiteral("INSERT INTO company (id, name) VALUES (43, CONCAT('Loja', CHAR(27), ']0;x', "
                         "CHAR(7), CHAR(13), 'Nova'))"));
  const QByteArray password = db.connectionSettings().password.toUtf8() + "\n";
  const ProgramRun checked = run(connectionArgs() + QStringList{"--store-id", "43", "--password-stdin", "--check"},
                                 password);
  ASSERT_EQ(checked.exitCode, 0) << checked.err.toStdString();
  EXPECT_TRUE(checked.out.contains("O servidor não oferece TLS: ")) << checked.out.toStdString();
  EXPECT_TRUE(checked.out.contains("(Loja?]0;x??Nova)")) << checked.out.toStdString();

  // This is 32 byte pairs, the length of a SHA-256 digest, in colon form of 95 characters.
  const QString pin = QStringLiteral("5A:").repeated(31) + QStringLiteral("5A");
  // The pin is given as lowercase hex without colons. It is printed back and shown in the
  // uppercase colon form built above.
  const ProgramRun pinned = run({"--accept-certificate=SHA256:" + QString(pin).remove(u':').toLower()});
  ASSERT_EQ(pinned.exitCode, 0) << pinned.err.toStdString();
  EXPECT_TRUE(pinned.out.contains("Certificado fixado: SHA256:" + pin)) << pinned.out.toStdString();
  const ProgramRun shown = run({"--show"});
  // After pinning, tls-required reads 1.
  EXPECT_TRUE(shown.out.contains("  tls-required: 1\n  certificate: SHA256:" + pin + "\n"))
      << shown.out.toStdString();

  // With no value, the option asks the server for its certificate. Since the server offers no TLS,
  // the run fails and the pin from before stays as it was.
  const ProgramRun accepted = run({"--accept-certificate"});
  EXPECT_EQ(accepted.exitCode, 1);
  EXPECT_TRUE(accepted.err.contains("impresso: O servidor não oferece TLS: ")) << accepted.err.toStdString();
  EXPECT_EQ(storedConnection().certificateFingerprint, pin);
  // The pinned server without TLS is refused before the login.
  const ProgramRun refused = run({"--check"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains("não oferece mais conexão segura (TLS)")) << refused.err.toStdString();

  // Here pin.left(59) is 20 pairs, the size of a SHA-1 digest. The wrong prefix gives exit code 2,
  // unlike the code 1 of the failures above.
  const ProgramRun wrong = run({"--accept-certificate=SHA1:" + pin.left(59)});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.err.contains("--accept-certificate espera SHA256:")) << wrong.err.toStdString();
}

TEST_F(ConfigureTest, StoreFolderIsMadeAndTakesTheConnection) {
  // With --store-folder the store goes under XDG_DATA_HOME in a folder named "impresso", not into
  // the working directory.
  const QString dataHome = work.filePath("dados");
  QProcessEnvironment env;
  env.insert("XDG_DATA_HOME", dataHome);
  const ProgramRun r = runImpresso(
      {"configure", "--store-folder", "--server", "db.example", "--store-id", "7"}, work.path(), env);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QString folder = dataHome + "/impresso";
  EXPECT_TRUE(QFileInfo::exists(folder + "/settings.sdb"));
  EXPECT_FALSE(QFileInfo::exists(work.filePath("settings.sdb")));
  // The folder must give no read access to the group or to others.
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  EXPECT_EQ(PrintSettings::load().storeId, 7);

  const ProgramRun shown = runImpresso({"configure", "--show", "--store-folder"}, work.path(), env);
  ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  EXPECT_TRUE(shown.out.contains("Pasta: " + folder + "\n")) << shown.out.toStdString();
  EXPECT_TRUE(shown.out.contains("  server: db.example\n")) << shown.out.toStdString();
  // No password was ever given to this store, so --show prints "(nenhuma)".
  EXPECT_TRUE(shown.out.contains("  password: (nenhuma)\n")) << shown.out.toStdString();
}

}  // namespace
