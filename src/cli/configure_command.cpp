#include "cli/configure_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "cli/template_location.h"
#include "cli/terminal_text.h"
#include "common/error.h"
#include "db/mysql_connection.h"
#include "db/mysql_error.h"
#include "orders/order_database.h"
#include "orders/order_statements.h"
#include "platform/registry.h"
#include "platform/store_folder.h"
#include "printing/cups_jobs.h"
#include "settings/base64_file.h"
#include "settings/color_text.h"
#include "settings/local_settings.h"
#include "settings/server_certificate_trust.h"
#include "settings/print_settings.h"
#include "settings/printer_slot_text.h"

namespace impresso::cli {
namespace {

constexpr PrinterSlot kSlots[] = {PrinterSlot::First, PrinterSlot::Second, PrinterSlot::Totem};

// A password is one short line; this only keeps a wrong file from filling the memory.
constexpr qint64 kMaxPasswordBytes = 4096;
// How long the printer check waits for the spooler.
constexpr int kCupsTimeoutMs = 2000;

// The first line, without its line end; more than one line of text is refused rather than stored
// with a line break inside.
QString passwordFromText(const QByteArray& bytes, const QString& source) {
  if (bytes.size() > kMaxPasswordBytes)
    throw Error(QStringLiteral("A senha lida de %1 é longa demais").arg(source));
  QByteArray text = bytes;
  if (text.endsWith('\n')) text.chop(1);
  if (text.endsWith('\r')) text.chop(1);
  if (text.contains('\n') || text.contains('\r'))
    throw Error(QStringLiteral("A senha lida de %1 tem mais de uma linha").arg(source));
  if (text.isEmpty()) throw Error(QStringLiteral("A senha lida de %1 está vazia").arg(source));
  return QString::fromUtf8(text);
}

QString readPasswordFile(const QString& name) {
  const auto unreadable = [&](const QString& reason) {
    return Error(QStringLiteral("Não foi possível ler o arquivo da senha \"%1\": %2").arg(name, reason));
  };
  // Everything is judged on the file that was opened, not on whatever the name points to by now:
  // without following a link, and without waiting on a FIFO put in its place.
  const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw unreadable(QStringLiteral("arquivo não encontrado"));
    if (error == ELOOP) throw unreadable(QStringLiteral("é um link simbólico; informe o próprio arquivo"));
    throw unreadable(QString::fromLocal8Bit(std::strerror(error)));
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    throw unreadable(file.errorString());
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) throw unreadable(QStringLiteral("sem acesso às permissões"));
  if (!S_ISREG(st.st_mode)) throw unreadable(QStringLiteral("não é um arquivo"));
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw Error(QStringLiteral("O arquivo da senha \"%1\" pode ser lido ou alterado por outros usuários; "
                               "deixe-o só para o dono (chmod 600 \"%1\")")
                    .arg(name));
  return passwordFromText(file.read(kMaxPasswordBytes + 1), QStringLiteral("\"%1\"").arg(name));
}

// The terminal's settings while the password is typed without echo, for a signal that ends the
// program then (Ctrl-C, a closed terminal) to give the echo back first.
termios echoingTerminal{};

void restoreEchoAndDie(int number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &echoingTerminal);
  ::signal(number, SIG_DFL);
  ::raise(number);
}

// Installed for the time of the prompt; the previous handlers come back afterwards.
class EchoRestoredOnSignals {
 public:
  EchoRestoredOnSignals() {
    struct sigaction restore {};
    restore.sa_handler = restoreEchoAndDie;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &restore, &m_previous[i]);
  }
  ~EchoRestoredOnSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
  }
  EchoRestoredOnSignals(const EchoRestoredOnSignals&) = delete;
  EchoRestoredOnSignals& operator=(const EchoRestoredOnSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  struct sigaction m_previous[std::size(kSignals)] {};
};

// A technician typing the password sees no echo of it; the line end is the end of the input.
QByteArray readLineWithoutEcho() {
  tcgetattr(STDIN_FILENO, &echoingTerminal);
  const EchoRestoredOnSignals restoredOnSignals;
  termios quiet = echoingTerminal;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  // Quiet before the prompt: whatever is typed once it shows is not echoed.
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::fputs("Senha: ", stderr);
  std::fflush(stderr);
  QByteArray line(kMaxPasswordBytes + 2, '\0');
  const bool read = std::fgets(line.data(), int(line.size()), stdin) != nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &echoingTerminal);
  std::fputs("\n", stderr);
  line.truncate(read ? qsizetype(std::strlen(line.constData())) : 0);
  return line;
}

QString readPasswordStdin() {
  if (isatty(STDIN_FILENO))
    return passwordFromText(readLineWithoutEcho(), QStringLiteral("a entrada padrão"));
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly))
    throw Error(QStringLiteral("Não foi possível ler a entrada padrão"));
  return passwordFromText(in.read(kMaxPasswordBytes + 1), QStringLiteral("a entrada padrão"));
}

std::optional<QString> readPassword(const ConfigureOptions& o) {
  switch (o.passwordSource) {
    case PasswordSource::StandardInput:
      return readPasswordStdin();
    case PasswordSource::File:
      return readPasswordFile(o.passwordFile);
    case PasswordSource::None:
      break;
  }
  return std::nullopt;
}

// Every print setting configure knows, from the options to the record; the one place that knows
// the record's fields.
void applyPrintOptions(const ConfigureOptions& o, PrintSettings& s) {
  const auto flag = [](bool on) -> qint32 { return on ? 1 : 0; };
  if (o.storeId) s.storeId = *o.storeId;
  for (PrinterSlot slot : kSlots) {
    const ConfigureSlotOptions& given = o.printers[static_cast<int>(slot)];
    PrinterSettings& p = s.printer(slot);
    if (given.printer) p.printer = *given.printer;
    if (given.copies)
      p.copies = *given.copies;
    else if (given.printer && p.isConfigured() && p.copies <= 0)
      p.copies = 1;  // a printer named without copies prints one, as the window's slot shows
    if (given.margin) p.leftMargin = *given.margin;
    if (given.summary) p.summary = *given.summary;
    if (given.escPos) p.escPos = *given.escPos;
  }
  if (o.direct) s.printDirectly = *o.direct;
  if (o.receiveAuto) s.receiveAutomatically = *o.receiveAuto;
  if (o.lineBreak) s.additionalsLayout = *o.lineBreak ? AdditionalsLayout::OnePerLine : AdditionalsLayout::JoinedByCategory;
  if (o.descriptions) s.printAdditionalDescriptions = *o.descriptions;
  if (o.paperWidth) s.paperWidth = *o.paperWidth;
}

// The print settings as configure's options name them, in the order of --help.
QStringList printSettingsLines(const PrintSettings& s) {
  const auto line = [](const char* name, const QString& value) {
    return QStringLiteral("  %1: %2").arg(QLatin1String(name), value);
  };
  const auto number = [](qint64 n) { return QString::number(n); };
  QStringList lines;
  lines << line("store-id", number(s.storeId));
  for (PrinterSlot slot : kSlots) {
    const PrinterSettings& p = s.printer(slot);
    const QString n = QString::number(static_cast<int>(slot) + 1);
    lines << QStringLiteral("  printer%1: %2").arg(n, p.printer)
          << QStringLiteral("  copies%1: %2").arg(n).arg(p.copies)
          << QStringLiteral("  margin%1: %2").arg(n).arg(p.leftMargin)
          << QStringLiteral("  summary%1: %2").arg(n).arg(p.summary ? 1 : 0)
          << QStringLiteral("  escpos%1: %2").arg(n).arg(p.escPos ? 1 : 0);
  }
  lines << line("direct", number(s.printDirectly)) << line("receive-auto", number(s.receiveAutomatically))
        << line("paper", number(s.paperWidth))
        << line("line-break", number(static_cast<int>(s.additionalsLayout)))
        << line("descriptions", number(s.printAdditionalDescriptions));
  return lines;
}

// The connection options given, onto the stored record: the one place that knows its fields. The
// certificate a technician accepts is stored by acceptCertificate, after these.
void applyConnectionOptions(const ConfigureOptions& o, const std::optional<QString>& password,
                            ConnectionSettings& c) {
  if (o.server) c.server = *o.server;
  if (o.port) c.port = *o.port;
  if (o.database) c.database = *o.database;
  if (o.user) c.username = *o.user;
  if (password) c.password = *password;
  if (o.domain) c.domain = *o.domain;
  if (o.tlsRequired) c.requireTls = *o.tlsRequired;
}

QStringList connectionLines(const ConnectionSettings& c) {
  return {QStringLiteral("  server: %1").arg(c.server), QStringLiteral("  port: %1").arg(c.port),
          QStringLiteral("  database: %1").arg(c.database), QStringLiteral("  user: %1").arg(c.username),
          // Whether one is stored, never the password itself.
          QStringLiteral("  password: %1")
              .arg(c.password.isEmpty() ? QStringLiteral("(nenhuma)") : QStringLiteral("(gravada)")),
          QStringLiteral("  domain: %1").arg(c.domain),
          QStringLiteral("  tls-required: %1").arg(c.requireTls ? 1 : 0),
          // In the form --accept-certificate takes back.
          QStringLiteral("  certificate: %1")
              .arg(c.certificateFingerprint.isEmpty() ? QStringLiteral("(nenhum)")
                                                      : QStringLiteral("SHA256:") + c.certificateFingerprint)};
}

// The configured printers that CUPS does not know, as the window names them. Nothing when the
// spooler cannot be asked: that is no fault of the settings.
QStringList missingPrinters(const PrintSettings& s) {
  QStringList missing;
  try {
    const CupsJobs cups(QString(), kCupsTimeoutMs);
    for (PrinterSlot slot : kSlots) {
      const QString& name = s.printer(slot).printer;
      if (s.printer(slot).isConfigured() && cups.printerState(name).state == PrinterState::NotFound)
        missing << QStringLiteral("\"%1\" de \"%2\"").arg(name, slotTitle(slot));
    }
  } catch (const std::exception&) {
    return {};
  }
  return missing;
}

void savePrintSettings(const ConfigureOptions& o, QTextStream& out, QTextStream& notes) {
  // A damaged store fails the load and is reported, not overwritten.
  PrintSettings settings = PrintSettings::load();
  applyPrintOptions(o, settings);
  if (!settings.save()) throw Error(PrintSettings::saveFailedText());
  out << "Configurações salvas com sucesso!\n";
  // As the window asks before saving: such a slot's orders are marked without paper.
  for (PrinterSlot slot : kSlots) {
    const PrinterSettings& p = settings.printer(slot);
    if (p.isConfigured() && p.copies <= 0)
      notes << "impresso: "
            << QStringLiteral("A impressora \"%1\" de \"%2\" está com 0 cópias: nenhuma via será impressa e "
                              "os pedidos serão marcados como impressos")
                   .arg(p.printer, slotTitle(slot))
            << '\n';
  }
  // Kept all the same, as the window keeps them: the service holds such a slot's orders.
  const QStringList missing = missingPrinters(settings);
  if (!missing.isEmpty()) notes << "impresso: " << missingPrintersText(missing) << '\n';
}

bool hasSettingsFile() { return QFileInfo::exists(QString::fromLatin1(LocalSettings::kSettingsFile)); }

QString settingsFilePath() {
  return QDir::current().filePath(QString::fromLatin1(LocalSettings::kSettingsFile));
}

void openLocalSettings(LocalSettings& local) { local.open(); }

void saveConnection(const ConfigureOptions& o, const std::optional<QString>& password, QTextStream& out) {
  LocalSettings local;
  openLocalSettings(local);
  local.saveConnection([&](ConnectionSettings& c) {
    applyConnectionOptions(o, password, c);
    return true;
  });
  out << "Conexão gravada em " << settingsFilePath() << '\n';
}

// A picture the windows would take: decoded by the kind its extension names, as they do.
QString pictureToStore(const QString& file) {
  QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  if (!QFileInfo(file).isFile() || reader.read().isNull())
    throw Error(
        QStringLiteral("Não foi possível carregar a imagem \"%1\": %2").arg(file, reader.errorString()));
  return fileToBase64(file);
}

struct Pictures {
  QString icon, logo;  // Base64; empty: kept
};

// Read before anything is written, and before entering the store folder (names are the caller's).
Pictures readPictures(const ConfigureOptions& o) {
  Pictures p;
  if (!o.iconFile.isEmpty()) p.icon = pictureToStore(o.iconFile);
  if (!o.logoFile.isEmpty()) p.logo = pictureToStore(o.logoFile);
  return p;
}

void saveAppearance(const ConfigureOptions& o, const Pictures& pictures, QTextStream& out) {
  LocalSettings local;
  openLocalSettings(local);
  if (o.color) local.setColor(*o.color);
  if (!pictures.icon.isEmpty()) local.setIcon(pictures.icon);
  if (!pictures.logo.isEmpty()) local.setLogo(pictures.logo);
  local.saveAppearance();
  out << "Aparência gravada em " << settingsFilePath() << '\n';
}

QStringList appearanceLines(const LocalSettings& local) {
  const auto stored = [](const QString& base64) {
    return base64.isEmpty() ? QStringLiteral("(nenhum)") : QStringLiteral("(gravado)");
  };
  return {QStringLiteral("  color: %1").arg(colorToText(local.color())),
          QStringLiteral("  icon: %1").arg(stored(local.icon())),
          QStringLiteral("  logo: %1").arg(stored(local.logo()))};
}

void show(QTextStream& out) {
  out << "Pasta: " << QDir::currentPath() << '\n';
  // Only shown, so a folder without settings stays without them.
  if (hasSettingsFile()) {
    LocalSettings local;
    openLocalSettings(local);
    const ConnectionSettings& connection = local.connection();
    out << "Conexão (" << settingsFilePath() << "):\n";
    if (connection.id == 0)
      out << "  (nenhuma conexão gravada)\n";
    else
      out << terminalText(connectionLines(connection).join(u'\n'), LineBreaks::Keep) << '\n';
    out << "Aparência:\n" << appearanceLines(local).join(u'\n') << '\n';
  } else {
    out << "Conexão (" << settingsFilePath() << "): (nenhuma configuração nesta pasta)\n";
  }
  out << "Impressão (" << RegistryKey::storePath() << "):\n";
  out << printSettingsLines(PrintSettings::load()).join(u'\n') << '\n';
}

// Connects with the stored connection, as the service does, and reads the store's waiting orders;
// notes what the orders statement costs the platform when it reads the whole orders table.
void check(QTextStream& out, QTextStream& notes) {
  if (!hasSettingsFile())
    throw Error(QStringLiteral("Nenhuma configuração nesta pasta: %1 não encontrado")
                    .arg(QString::fromLatin1(LocalSettings::kSettingsFile)));
  LocalSettings local;
  openLocalSettings(local);
  const ConnectionSettings connection = local.connection();
  if (connection.id <= 0)
    throw Error(QStringLiteral("Nenhuma conexão com o banco de dados configurada nesta pasta"));
  const PrintSettings settings = PrintSettings::load();
  if (settings.storeId <= 0)
    throw Error(QStringLiteral("Nenhum id de loja (company_id) configurado: use --store-id"));

  OrderDatabase database([&settings] { return settings.storeId; });
  try {
    database.connect(false, connection);
  } catch (const std::exception& e) {
    // The connection window's words.
    throw Error(QStringLiteral("Erro de comunicaçao: ") + errorText(e));
  }
  if (database.connection().sessionInClear()) out << serverWithoutTlsNotice() << '\n';
  QString storeName;
  int waiting = 0;
  try {
    const MysqlResultSet store =
        database.connection().select(sql::storeNameStatement(), {MysqlParam(qint64(settings.storeId))});
    if (store.rows.empty())
      throw Error(QStringLiteral("A loja %1 não existe no banco de dados \"%2\"")
                      .arg(settings.storeId)
                      .arg(connection.database));
    storeName = QString::fromUtf8(store.rows.front().front().value_or(QByteArray()));
    waiting = database.openQuery(sql::ordersStatement(settings.storeId))->recordCount();
  } catch (const MysqlError& e) {
    throw Error(QStringLiteral("Os pedidos da loja %1 não podem ser lidos: %2")
                    .arg(settings.storeId)
                    .arg(e.message()));
  }
  // In one go: a store's name is the platform's text and may hold "%3".
  out << QStringLiteral("Sucesso: os pedidos da loja %1 (%2) podem ser lidos; %3 aguardando impressão.\n")
             .arg(QString::number(settings.storeId), terminalText(storeName), QString::number(waiting));
  if (const std::optional<QString> warning = database.ordersPlanWarning(settings.storeId))
    notes << "impresso: " << terminalText(*warning) << '\n';
}

// The server's new certificate, trusted on purpose: the one given, or the stored server's, read
// now without a login. A server without TLS is refused and the stored certificate kept.
void acceptCertificate(const std::optional<QString>& known, QTextStream& out) {
  LocalSettings local;
  openLocalSettings(local);
  if (known) {
    trustCertificate(local, *known);
    out << "Certificado fixado: SHA256:" << *known << '\n';
    return;
  }
  const AcceptedCertificate accepted = acceptServerCertificate(local);
  out << "Certificado do servidor aceito: SHA256:" << accepted.accepted << '\n';
}

}  // namespace

void configure(const ConfigureOptions& options, QTextStream& out, QTextStream& notes) {
  // Read before entering the store folder: a relative file name is the caller's.
  const std::optional<QString> password = readPassword(options);
  const Pictures pictures = readPictures(options);
  if (options.storeFolder) enterStoreFolder(installedTemplatePath());
  if (options.changesPrintSettings()) savePrintSettings(options, out, notes);
  if (options.changesConnection()) saveConnection(options, password, out);
  if (options.changesAppearance()) saveAppearance(options, pictures, out);
  if (options.acceptCertificate) acceptCertificate(options.knownCertificate, out);
  out.flush();
  notes.flush();
  if (options.show) show(out);
  out.flush();
  if (options.check) check(out, notes);
}

}  // namespace impresso::cli
