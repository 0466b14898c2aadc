// impresso-setup: stores the connection to the platform database (settings.sdb in the working
// directory) and the print settings (the per-user registry store) through the program's own
// classes, so that a script can prepare an installation without the settings windows.
// Options left out keep what is stored.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "common/error.h"
#include "service/print_service.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

using namespace impresso;

namespace {

// One QTextStream on stderr, built on first use and shared by every later call.
QTextStream& err() {
  static QTextStream stream(stderr);
  return stream;
}

// Each option names the field it sets.
template <class Record, class Value>
struct Option {
  QString name;
  QString description;
  // Writes an already parsed value into the record; the edit builders call it later, once the
  // stored record is loaded.
  std::function<void(Record&, const Value&)> set;
  // Inclusive bounds checked by parseInt; only the integer table fills them, the other tables
  // leave both at 0.
  qint64 min = 0;
  qint64 max = 0;
};
using IntOption = Option<PrintSettings, qint32>;
using TextOption = Option<PrintSettings, QString>;
using BoolOption = Option<PrintSettings, bool>;
using ConnectionOption = Option<ConnectionSettings, QString>;

// The field of one printer slot.
template <class Value>
std::function<void(PrintSettings&, const Value&)> slotField(PrinterSlot slot,
                                                            Value PrinterSettings::*member) {
  // Captures the slot and member pointer by value, so the setter always addresses the same
  // printer: for copies2 it writes settings.printer(Second).copies.
  return
      [slot, member](PrintSettings& settings, const Value& value) { settings.printer(slot).*member = value; };
}

template <class Value>
std::function<void(PrintSettings&, const Value&)> field(Value PrintSettings::*member) {
  return [member](PrintSettings& settings, const Value& value) { settings.*member = value; };
}

// Function-local static, so the table is built once and outlives every edit; printEditsOf's
// lambdas keep references to its elements.
const std::vector<IntOption>& intOptions() {
  using P = PrinterSlot;
  static const std::vector<IntOption> options = {
      {"store-id", "Store id on the platform (company_id).", field(&PrintSettings::storeId), 0, INT32_MAX},
      {"copies1", "Copies on \"Impressao 1\".", slotField(P::First, &PrinterSettings::copies), 0, 99},
      {"margin1", "Left margin in mm on \"Impressao 1\".", slotField(P::First, &PrinterSettings::leftMargin),
       0, 50},
      {"copies2", "Copies on \"Impressao 2\".", slotField(P::Second, &PrinterSettings::copies), 0, 99},
      {"margin2", "Left margin in mm on \"Impressao 2\".", slotField(P::Second, &PrinterSettings::leftMargin),
       0, 50},
      {"copies3", "Copies on the totem printer.", slotField(P::Totem, &PrinterSettings::copies), 0, 99},
      {"margin3", "Left margin in mm on the totem printer.",
       slotField(P::Totem, &PrinterSettings::leftMargin), 0, 50},
      {"paper", "Paper width in mm: 58 or 80.", field(&PrintSettings::paperWidth), 58, 80},
  };
  // paper's bounds 58 and 80 only frame the range; parseInt also rejects every value between them,
  // so --paper 70 fails.
  return options;
}

// Text values go in as given, without checks; an empty name is accepted and, per the descriptions,
// leaves the slot idle.
const std::vector<TextOption>& textOptions() {
  using P = PrinterSlot;
  static const std::vector<TextOption> options = {
      {"printer1", "Printer of \"Impressao 1\" (empty: slot idle).",
       slotField(P::First, &PrinterSettings::printer)},
      {"printer2", "Printer of \"Impressao 2\" (empty: slot idle).",
       slotField(P::Second, &PrinterSettings::printer)},
      {"printer3", "Printer of \"Impressora Totem\", for table orders (empty: slot idle).",
       slotField(P::Totem, &PrinterSettings::printer)},
  };
  return options;
}

const std::vector<BoolOption>& boolOptions() {
  using P = PrinterSlot;
  static const std::vector<BoolOption> options = {
      {"summary1", "1: summary receipts on \"Impressao 1\".", slotField(P::First, &PrinterSettings::summary)},
      {"summary2", "1: summary receipts on \"Impressao 2\".",
       slotField(P::Second, &PrinterSettings::summary)},
      {"summary3", "1: summary receipts on the totem printer.",
       slotField(P::Totem, &PrinterSettings::summary)},
      {"escpos1", "1: ESC/POS to a raw queue on \"Impressao 1\".",
       slotField(P::First, &PrinterSettings::escPos)},
      {"escpos2", "1: ESC/POS to a raw queue on \"Impressao 2\".",
       slotField(P::Second, &PrinterSettings::escPos)},
      {"escpos3", "1: ESC/POS to a raw queue on the totem printer.",
       slotField(P::Totem, &PrinterSettings::escPos)},
      {"direct", "1: print straight to the printers; 0: preview every receipt.",
       field(&PrintSettings::printDirectly)},
      {"receive-auto", "1: marking an order printed also sets its status to 1.",
       field(&PrintSettings::receiveAutomatically)},
      {"line-break", "1: one additional per line; 0: additionals of a category on one line.",
       [](PrintSettings& settings, const bool& onePerLine) {
         // line-break has no bool field of its own: 1 picks OnePerLine and 0 picks
         // JoinedByCategory.
         settings.additionalsLayout =
             onePerLine ? AdditionalsLayout::OnePerLine : AdditionalsLayout::JoinedByCategory;
       }},
      {"descriptions", "1: print the additionals' descriptions.",
       field(&PrintSettings::printAdditionalDescriptions)},
  };
  return options;
}

template <class Value>
std::function<void(ConnectionSettings&, const Value&)> connectionField(Value ConnectionSettings::*member) {
  return [member](ConnectionSettings& connection, const Value& value) { connection.*member = value; };
}

const std::vector<ConnectionOption>& connectionOptions() {
  // The password is not among these options; connectionEditsOf reads it from the variable named by
  // --password-env instead.
  static const std::vector<ConnectionOption> options = {
      {"server", "Database server (host name or IP address).", connectionField(&ConnectionSettings::server)},
      {"port", "Database port (empty: the MySQL default).", connectionField(&ConnectionSettings::port)},
      {"database", "Database name.", connectionField(&ConnectionSettings::database)},
      {"user", "Database user name.", connectionField(&ConnectionSettings::username)},
      {"domain", "The store's domain, shown after \"Licenciado para:\".",
       connectionField(&ConnectionSettings::domain)},
  };
  return options;
}

// Parsed as qint64, so a value above the qint32 range fails the bound check instead of wrapping;
// text with non-digits, or too large for qint64, sets ok false.
qint32 parseInt(const QString& option, const QString& text, qint64 min, qint64 max) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok);
  if (!ok || value < min || value > max || (option == QLatin1String("paper") && value != 58 && value != 80))
    throw Error(QStringLiteral("--%1: invalid value \"%2\"").arg(option, text));
  return static_cast<qint32>(value);
}

// Accepts only the exact texts "1" and "0"; "true", "01" or " 1" throw with the option's name.
bool parseBool(const QString& option, const QString& text) {
  if (text == QLatin1String("1")) return true;
  if (text == QLatin1String("0")) return false;
  throw Error(QStringLiteral("--%1: expected 0 or 1, got \"%2\"").arg(option, text));
}

using PrintEdit = std::function<void(PrintSettings&)>;
using ConnectionEdit = std::function<void(ConnectionSettings&)>;

// Every option name comes from the tables, so the parser and the edit builders cannot name
// different options.
void addOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QStringLiteral(
      "Stores the platform database connection (settings.sdb in the working directory) and the print\n"
      "settings (${XDG_CONFIG_HOME:-~/.config}/impresso/registry.reg) of Impresso. Options left out\n"
      "keep their stored values."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("dir"),
                    QStringLiteral("Working directory of the program (default: current)."),
                    QStringLiteral("DIR")});
  for (const auto& o : connectionOptions()) parser.addOption({o.name, o.description, QStringLiteral("TEXT")});
  parser.addOption({QStringLiteral("password-env"),
                    QStringLiteral("Name of an environment variable holding the database password "
                                   "(kept off the command line)."),
                    QStringLiteral("VAR")});
  parser.addOption({QStringLiteral("check"),
                    QStringLiteral("After saving, connect to the database with the stored connection.")});
  // N, NAME and 0|1 only label the value in --help; parsing happens in printEditsOf.
  for (const auto& o : intOptions()) parser.addOption({o.name, o.description, QStringLiteral("N")});
  for (const auto& o : textOptions()) parser.addOption({o.name, o.description, QStringLiteral("NAME")});
  for (const auto& o : boolOptions()) parser.addOption({o.name, o.description, QStringLiteral("0|1")});
}

// The print settings options given, each checked; throws on the first invalid value.
std::vector<PrintEdit> printEditsOf(const QCommandLineParser& parser) {
  // Edits follow table order, not command-line order; each option writes its own field, so the
  // order does not change the result.
  std::vector<PrintEdit> edits;
  for (const auto& o : intOptions())
    if (parser.isSet(o.name)) {
      // Parsed now, before any store is opened, so one bad value ends the run with nothing
      // written. A repeated option gives its last value.
      const qint32 v = parseInt(o.name, parser.value(o.name), o.min, o.max);
      // &o refers into the static table, so it stays valid when the edit runs later in
      // savePrintSettings; v is copied in.
      edits.push_back([&o, v](PrintSettings& settings) { o.set(settings, v); });
    }
  for (const auto& o : textOptions())
    if (parser.isSet(o.name)) {
      const QString v = parser.value(o.name);
      edits.push_back([&o, v](PrintSettings& settings) { o.set(settings, v); });
    }
  for (const auto& o : boolOptions())
    if (parser.isSet(o.name)) {
      const bool v = parseBool(o.name, parser.value(o.name));
      edits.push_back([&o, v](PrintSettings& settings) { o.set(settings, v); });
    }
  return edits;
}

// The connection options given, the password read from the named variable; throws when that
// variable is not set.
std::vector<ConnectionEdit> connectionEditsOf(const QCommandLineParser& parser) {
  // Same scheme as printEditsOf but without value checks: connection texts, an empty --port
  // included, are stored as given.
  std::vector<ConnectionEdit> edits;
  for (const auto& o : connectionOptions())
    if (parser.isSet(o.name)) {
      const QString v = parser.value(o.name);
      edits.push_back([&o, v](ConnectionSettings& connection) { o.set(connection, v); });
    }
  if (parser.isSet(QStringLiteral("password-env"))) {
    const QString var = parser.value(QStringLiteral("password-env"));
    // An empty name is rejected before the lookup; a variable that is set but empty passes and
    // stores an empty password.
    if (var.isEmpty() || !qEnvironmentVariableIsSet(var.toLocal8Bit().constData()))
      throw Error(QStringLiteral("--password-env: the variable \"%1\" is not set").arg(var));
    const QString password = qEnvironmentVariable(var.toLocal8Bit().constData());
    edits.push_back([password](ConnectionSettings& connection) { connection.password = password; });
  }
  return edits;
}

void savePrintSettings(const std::vector<PrintEdit>& edits, QTextStream& out) {
  // A damaged store is reported, not overwritten.
  PrintSettings settings = PrintSettings::load();
  for (const auto& edit : edits) edit(settings);
  if (!settings.save()) throw Error(QStringLiteral("cannot write the print settings store"));
  out << "Print settings saved." << Qt::endl;
}

// Stores the connection edits (if any), then connects with the stored connection when check is set.
void saveConnection(const std::vector<ConnectionEdit>& edits, bool check, QTextStream& out) {
  // settings.sdb is resolved in the current directory, which run has already moved to --dir.
  LocalSettings settings;
  try {
    settings.open();
  } catch (const std::exception& e) {
    // Any std::exception from open is rethrown with the directory, so the message shows which
    // settings.sdb failed.
    throw Error(QStringLiteral("cannot open settings.sdb in %1: %2").arg(QDir::currentPath(), errorText(e)));
  }
  if (!edits.empty()) {
    // The callback applies every edit, in order, to the connection record and returns true.
    settings.saveConnection([&edits](ConnectionSettings& connection) {
      for (const auto& edit : edits) edit(connection);
      return true;
    });
    out << "Connection saved in " << QDir::current().filePath(QStringLiteral("settings.sdb")) << Qt::endl;
  }
  if (check) {
    // id 0 is taken as no stored connection; --check alone on an empty store throws here before
    // any connect.
    if (settings.connection().id == 0) throw Error(QStringLiteral("no connection is stored"));
    // Uses the connection as stored after the save, so the check tests the values just written
    // together with those kept.
    PrintService().testConnection(settings.connection());
    out << "Connection to the database works." << Qt::endl;
  }
}

int run(QCoreApplication& app) {
  QCommandLineParser parser;
  addOptions(parser);
  // process handles --help and unknown options itself, printing and ending the program before any
  // edit is built.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    throw Error(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

  // Everything is checked before anything is written.
  const std::vector<PrintEdit> printEdits = printEditsOf(parser);
  // A missing password variable throws here, after the print options are checked and before the
  // directory changes.
  const std::vector<ConnectionEdit> connectionEdits = connectionEditsOf(parser);
  const bool check = parser.isSet(QStringLiteral("check"));

  // --dir is applied after parsing but before saving, so settings.sdb is opened relative to it;
  // the per-user print store does not depend on it.
  if (parser.isSet(QStringLiteral("dir"))) {
    const QString dir = parser.value(QStringLiteral("dir"));
    if (!QDir::setCurrent(dir)) throw Error(QStringLiteral("cannot enter the directory \"%1\"").arg(dir));
  }

  QTextStream out(stdout);
  // Print settings are written first; a later failure in saveConnection leaves them saved and
  // still makes main exit with 1.
  if (!printEdits.empty()) savePrintSettings(printEdits, out);
  // --check alone still opens settings.sdb, so a stored connection can be tested without changing
  // it.
  if (!connectionEdits.empty() || check) saveConnection(connectionEdits, check, out);
  if (printEdits.empty() && connectionEdits.empty() && !check)
    out << "Nothing to do (see --help)." << Qt::endl;
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("impresso-setup"));
  try {
    return run(app);
  } catch (const std::exception& e) {
    // A std::exception leaving run is printed once on stderr, prefixed with the program name, and
    // gives exit code 1.
    err() << "impresso-setup: " << errorText(e) << Qt::endl;
    return 1;
  }
}
