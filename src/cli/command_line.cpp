/*
 * Turns the program's arguments into a Command. The service's start forms (--headless,
 * --store-folder, --metrics-dir) are tried first, then a lone --help or --version, then a
 * subcommand keyword whose remaining arguments go to that command's parser. Each parser loops over
 * an Arguments walker, dispatches on the current option's name and takes its value with value,
 * integer, flag01 or paperWidth; taking a separate value moves the walker's cursor past it.
 * Repeats are caught with per-option flags or a set of names, and every refusal is a thrown
 * UsageError. helpText builds the usage text around the installed paths.
 */
#include "cli/command_line.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

#include "build_config.h"
#include "cli/template_location.h"
#include "platform/registry.h"
#include "platform/store_folder.h"
#include "settings/certificate_fingerprint.h"
#include "settings/color_text.h"

namespace impresso::cli {
namespace {

// Exact matches only: "--help=1" is not help. Used both for the first argument and, through
// any_of, anywhere among a subcommand's arguments.
bool isHelp(const QString& arg) { return arg == QLatin1String("--help") || arg == QLatin1String("-h"); }

// QFileInfo::suffix takes the text after the last dot and the comparison is lowercased, so "a.PDF"
// gives Pdf and "a.tar.txt" gives Text; a name without a dot, or with any other ending, throws.
OutputKind outputKind(const QString& outFile) {
  const QString suffix = QFileInfo(outFile).suffix().toLower();
  if (suffix == QLatin1String("pdf")) return OutputKind::Pdf;
  if (suffix == QLatin1String("png")) return OutputKind::Png;
  if (suffix == QLatin1String("txt")) return OutputKind::Text;
  // The message points to --escpos because parseRender only calls this when --escpos is absent,
  // and the ESC/POS output has no extension of its own.
  throw UsageError(
      QStringLiteral(
          "a saída \"%1\" deve terminar em .pdf, .png ou .txt (para os bytes ESC/POS, use --escpos)")
          .arg(outFile));
}

// Walks one command's arguments: options ("--name VALUE" or "--name=VALUE") and positional ones.
class Arguments {
 public:
  // m_args is kept by reference: the list must outlive this object. Each parser builds one on a
  // list that lives for the whole parsing call.
  Arguments(const QStringList& args, const QString& command) : m_args(args), m_command(command) {}

  // Moves to the next argument; false after the last one.
  bool next() {
    // m_i starts at -1, so the first call lands on index 0. The "=" position is only looked for in
    // options: a positional "a=b" keeps its "=" and is named as a whole.
    if (++m_i >= m_args.size()) return false;
    const QString& a = arg();
    // Example: "--paper=58" gives m_eq 7 and name "--paper"; "--paper" alone gives m_eq -1 and the
    // whole argument as name.
    m_eq = isOption() ? a.indexOf(u'=') : -1;
    m_name = m_eq < 0 ? a : a.left(m_eq);
    return true;
  }
  const QString& arg() const { return m_args.at(m_i); }
  // Only a double dash makes an option: a single-dash "-x" is treated as positional by every
  // parser here.
  bool isOption() const { return arg().startsWith(QLatin1String("--")); }
  const QString& name() const { return m_name; }
  bool hasInlineValue() const { return m_eq >= 0; }

  // Checks and sets the caller's flag; the second sighting throws, naming the option without any
  // inline value.
  void once(bool& seen) const {
    if (seen) throw UsageError(QStringLiteral("a opção %1 foi informada mais de uma vez").arg(m_name));
    seen = true;
  }
  // The set is keyed by name, so "--server=a" and "--server b" count as the same option. The check
  // comes before the insert, so the first sighting passes and every later one throws.
  void once(QSet<QString>& seen) const {
    bool repeated = seen.contains(m_name);
    once(repeated);
    seen.insert(m_name);
  }
  // The value after "=" or the next argument; another option there means the value is missing.
  // An empty value is refused unless mayBeEmpty ("--printer2 ''" leaves a slot idle).
  QString value(bool mayBeEmpty = false) {
    // With "=", the text after the first "=" is taken ("--x=a=b" gives "a=b", "--x=" gives empty).
    // Without it, the next argument is consumed by advancing m_i, unless it starts with "--"; a
    // value such as "-5" is accepted as a value.
    std::optional<QString> v;
    if (m_eq >= 0) {
      v = arg().mid(m_eq + 1);
    } else if (m_i + 1 < m_args.size() && !m_args.at(m_i + 1).startsWith(QLatin1String("--"))) {
      v = m_args.at(++m_i);
    }
    // No value at all (last argument, or an option next) and an empty value without mayBeEmpty are
    // the same usage error.
    if (!v || (v->isEmpty() && !mayBeEmpty))
      throw UsageError(QStringLiteral("a opção %1 precisa de um valor").arg(m_name));
    return *v;
  }
  // Only an inline value is refused; a positional argument after the option is left for the next
  // turn, where the parsers reject it as unexpected.
  void noValue() const {
    if (m_eq >= 0) throw UsageError(QStringLiteral("a opção %1 não recebe valor").arg(m_name));
  }
  // Only the exact texts "0" and "1" pass: "01", "true" or " 1" are refused.
  bool flag01() {
    const QString v = value();
    if (v != QLatin1String("0") && v != QLatin1String("1"))
      throw UsageError(QStringLiteral("%1 deve ser 0 ou 1, não \"%2\"").arg(m_name, v));
    return v == QLatin1String("1");
  }
  // The range is inclusive. toInt's ok flag catches values past qint32; the digit pattern then
  // refuses signs and blanks. Example: "--copies1 100" converts to 100, matches the digits, but
  // 100 > 99 throws; "007" passes as 7.
  qint32 integer(qint32 min, qint32 max) {
    const QString v = value();
    bool ok = false;
    const qint32 n = v.toInt(&ok, 10);
    // Digits only: no sign, blanks or "0x" slip through toInt's leniency.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!ok || !digits.match(v).hasMatch() || n < min || n > max)
      throw UsageError(QStringLiteral("%1 deve ser um número inteiro de %2 a %3, não \"%4\"")
                           .arg(m_name)
                           .arg(min)
                           .arg(max)
                           .arg(v));
    return n;
  }
  // Compares the text exactly, so "080" or "80mm" are refused; only then is it turned into the
  // number returned.
  int paperWidth() {
    const QString paper = value();
    if (paper != QLatin1String("58") && paper != QLatin1String("80"))
      throw UsageError(QStringLiteral("--paper deve ser 58 ou 80, não \"%1\"").arg(paper));
    return paper.toInt();
  }
  // Returned, not thrown, so callers write "throw a.unexpected()". Options are reported by name
  // (so "--foo=1" shows "--foo"), positional arguments whole, both with the command's name.
  UsageError unexpected() const {
    if (isOption())
      return UsageError(QStringLiteral("opção desconhecida \"%1\" para %2").arg(m_name, m_command));
    return UsageError(QStringLiteral("argumento inesperado \"%1\" para %2").arg(arg(), m_command));
  }

 private:
  // A reference to the caller's list; see the constructor.
  const QStringList& m_args;
  // Only used to name the command in unexpected()'s messages.
  QString m_command;
  // Index of the current argument; -1 before the first next(), and moved forward by value() when
  // it takes a separate argument.
  qsizetype m_i = -1;
  // Index of "=" in the current option, -1 for no inline value and for every positional argument.
  qsizetype m_eq = -1;
  // The option's name without "=VALUE", or the whole argument when positional.
  QString m_name;
};

// "--store-folder", a flag without value, taken once.
bool takeStoreFolder(Arguments& a, bool& storeFolder) {
  // False means "not this option": the caller goes on to its own unexpected() error. The flag is
  // the Command's own, set once per command line.
  if (a.name() != QLatin1String("--store-folder")) return false;
  // Refused before once(), so "--store-folder=1" fails even the first time.
  if (a.hasInlineValue()) throw UsageError(QStringLiteral("a opção --store-folder não recebe valor"));
  a.once(storeFolder);
  return true;
}

// Positional arguments are refused, and every option may appear once; the checks on which were
// given come after the loop, so the options may come in any order.
RenderOptions parseRender(const QStringList& args, bool& storeFolder) {
  RenderOptions options;
  // One flag per option, only for detecting repeats and the required combinations; --escpos's flag
  // also decides the output kind.
  bool hasOrder = false, hasCode = false, hasOut = false, hasPaper = false, hasTemplate = false,
       hasSummary = false, hasEscPos = false;
  Arguments a(args, QStringLiteral("render"));
  while (a.next()) {
    if (!a.isOption()) throw a.unexpected();
    if (a.name() == QLatin1String("--order")) {
      a.once(hasOrder);
      options.orderFile = a.value();
    } else if (a.name() == QLatin1String("--code")) {
      a.once(hasCode);
      options.orderCode = a.value();
    } else if (a.name() == QLatin1String("--out")) {
      a.once(hasOut);
      options.outFile = a.value();
    } else if (a.name() == QLatin1String("--template")) {
      a.once(hasTemplate);
      options.templateFile = a.value();
    } else if (a.name() == QLatin1String("--paper")) {
      a.once(hasPaper);
      options.paperWidth = a.paperWidth();
    } else if (a.name() == QLatin1String("--summary")) {
      // Checked before once(), so an inline value is reported even on the first sighting.
      if (a.hasInlineValue()) throw UsageError(QStringLiteral("a opção --summary não recebe valor"));
      a.once(hasSummary);
      options.summary = true;
    } else if (a.name() == QLatin1String("--escpos")) {
      if (a.hasInlineValue()) throw UsageError(QStringLiteral("a opção --escpos não recebe valor"));
      a.once(hasEscPos);
    } else if (!takeStoreFolder(a, storeFolder)) {
      throw a.unexpected();
    }
  }
  // The order comes either from a file or from the database by code, never both, and one of them
  // is required.
  if (hasOrder && hasCode) throw UsageError(QStringLiteral("render aceita --order ou --code, não os dois"));
  if (!hasOrder && !hasCode)
    throw UsageError(QStringLiteral("render precisa de --order ARQUIVO.json ou --code CÓDIGO"));
  // --out is required even with --escpos, where the file name's extension is not looked at.
  if (!hasOut) throw UsageError(QStringLiteral("render precisa de --out ARQUIVO.pdf|.png|.txt"));
  // The ESC/POS bytes go to whatever file is named; the other outputs follow the extension.
  options.output = hasEscPos ? OutputKind::EscPos : outputKind(options.outFile);
  return options;
}

// Takes exactly one positional argument, the CUPS queue name; a second one is unexpected. Since
// only "--" marks an option, a queue named "-x" is accepted.
TestPrintOptions parseTestPrint(const QStringList& args, bool& storeFolder) {
  TestPrintOptions options;
  bool hasQueue = false, hasPaper = false, hasTemplate = false;
  Arguments a(args, QStringLiteral("test-print"));
  while (a.next()) {
    if (!a.isOption()) {
      if (hasQueue) throw a.unexpected();
      // An empty argument ("") is a positional one too and would otherwise become an empty queue
      // name.
      if (a.arg().isEmpty()) throw UsageError(QStringLiteral("o nome da impressora não pode ser vazio"));
      hasQueue = true;
      options.queue = a.arg();
    } else if (a.name() == QLatin1String("--paper")) {
      a.once(hasPaper);
      options.paperWidth = a.paperWidth();
    } else if (a.name() == QLatin1String("--template")) {
      a.once(hasTemplate);
      options.templateFile = a.value();
    } else if (!takeStoreFolder(a, storeFolder)) {
      throw a.unexpected();
    }
  }
  // Checked after the loop, so the queue may come before or after the options.
  if (!hasQueue)
    throw UsageError(QStringLiteral("test-print precisa do nome da impressora (a fila do CUPS)"));
  return options;
}

// "#RRGGBB" as a technician knows a colour, or the settings' own text ("clRed", "$00FF528B").
quint32 colorValue(const QString& text) {
  static const QRegularExpression web(QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$"));
  // Red lands in the low byte: "#112233" gives 0x11 | 0x22 << 8 | 0x33 << 16 = 0x332211.
  if (const QRegularExpressionMatch m = web.match(text); m.hasMatch())
    return m.captured(1).toUInt(nullptr, 16) | m.captured(2).toUInt(nullptr, 16) << 8 |
           m.captured(3).toUInt(nullptr, 16) << 16;
  try {
    return colorFromText(text);
  } catch (const std::exception&) {
    throw UsageError(QStringLiteral("--color deve ser #RRGGBB ou um nome de cor, não \"%1\"").arg(text));
  }
}

// The slot options end in the slot's number: --printer1, --copies2, --escpos3 ...
const QRegularExpression kSlotOption(QStringLiteral("^--(printer|copies|margin|summary|escpos)([123])$"));

// field is the pattern's first capture, which can only be one of the five names, so the last
// branch is "escpos". A printer may be empty (an idle slot); copies run 0 to 99 and margins 0 to
// 50.
void parseSlotOption(Arguments& a, const QString& field, ConfigureSlotOptions& slot) {
  if (field == QLatin1String("printer"))
    slot.printer = a.value(true);
  else if (field == QLatin1String("copies"))
    slot.copies = a.integer(0, 99);
  else if (field == QLatin1String("margin"))
    slot.margin = a.integer(0, 50);
  else if (field == QLatin1String("summary"))
    slot.summary = a.flag01();
  else
    slot.escPos = a.flag01();
}

// All options go through one set of seen names, so each one, slot options included, may appear
// once. Positional arguments are refused.
ConfigureOptions parseConfigure(const QStringList& args) {
  ConfigureOptions o;
  QSet<QString> seen;
  Arguments a(args, QStringLiteral("configure"));
  const auto is = [&a](const char* name) { return a.name() == QLatin1String(name); };
  while (a.next()) {
    if (!a.isOption()) throw a.unexpected();
    // Refused before the repeat check, so the message about the password comes first, whatever
    // else was given.
    if (is("--password") || is("--password-env"))
      throw UsageError(QStringLiteral(
          "a senha não é aceita na linha de comando: use --password-stdin ou --password-file ARQUIVO"));
    // The second capture is the slot number: "--copies2" fills printers[1], since the pattern only
    // allows 1 to 3.
    const QRegularExpressionMatch slot = kSlotOption.match(a.name());
    a.once(seen);
    if (slot.hasMatch()) {
      parseSlotOption(a, slot.captured(1), o.printers[slot.captured(2).toInt() - 1]);
    } else if (is("--accept-certificate")) {
      o.acceptCertificate = true;
      // With a value: that certificate, known beforehand, instead of what the server shows now.
      if (a.hasInlineValue()) {
        // "--accept-certificate=" with nothing after it fails here as a missing value.
        const QString typed = a.value();
        o.knownCertificate = parseCertificateFingerprint(typed);
        if (!o.knownCertificate)
          throw UsageError(QStringLiteral("--accept-certificate espera SHA256: e a impressão digital SHA-256 "
                                          "do certificado (64 dígitos hexadecimais), não \"%1\"")
                               .arg(typed));
      }
    } else if (is("--store-folder") || is("--show") || is("--check") || is("--password-stdin")) {
      // The four options without value share one refusal of "=VALUE"; the ifs below tell them
      // apart.
      a.noValue();
      if (is("--store-folder")) o.storeFolder = true;
      if (is("--show")) o.show = true;
      if (is("--check")) o.check = true;
      // --password-stdin and --password-file both set the same source; giving both is refused
      // after the loop.
      if (is("--password-stdin")) o.passwordSource = PasswordSource::StandardInput;
    } else if (is("--password-file")) {
      o.passwordFile = a.value();
      o.passwordSource = PasswordSource::File;
    } else if (is("--server")) {
      o.server = a.value();
    } else if (is("--port")) {
      // Empty: the MySQL default port. Blanks around the number (a pasted "3306 ") go: the
      // connection takes the port as a number.
      const QString port = a.value(true).trimmed();
      bool ok = false;
      const int n = port.toInt(&ok);
      // The first-character test catches what toInt accepts: "+80" converts to 80 but starts with
      // "+", so it is refused.
      if (!port.isEmpty() && (!ok || n < 1 || n > 65535 || !port.at(0).isDigit()))
        throw UsageError(
            QStringLiteral("--port deve ser um número de 1 a 65535 ou vazio, não \"%1\"").arg(port));
      // Kept as text, not as the number checked.
      o.port = port;
    } else if (is("--database")) {
      o.database = a.value();
    } else if (is("--user")) {
      o.user = a.value();
    } else if (is("--domain")) {
      o.domain = a.value(true);
    } else if (is("--tls-required")) {
      o.tlsRequired = a.flag01();
    } else if (is("--store-id")) {
      // Any non-negative qint32: the digit pattern in integer() rules out negatives.
      o.storeId = a.integer(0, std::numeric_limits<qint32>::max());
    } else if (is("--direct")) {
      o.direct = a.flag01();
    } else if (is("--receive-auto")) {
      o.receiveAuto = a.flag01();
    } else if (is("--line-break")) {
      o.lineBreak = a.flag01();
    } else if (is("--descriptions")) {
      o.descriptions = a.flag01();
    } else if (is("--paper")) {
      o.paperWidth = a.paperWidth();
    } else if (is("--color")) {
      o.color = colorValue(a.value());
    } else if (is("--icon")) {
      o.iconFile = a.value();
    } else if (is("--logo")) {
      o.logoFile = a.value();
    } else {
      throw a.unexpected();
    }
  }
  // Checked on the names seen rather than on passwordSource, which only keeps whichever came last.
  if (seen.contains(QStringLiteral("--password-stdin")) && seen.contains(QStringLiteral("--password-file")))
    throw UsageError(QStringLiteral("configure aceita --password-stdin ou --password-file, não os dois"));
  // At least one thing to do is required: "configure --store-folder" alone is refused, since
  // choosing the folder changes nothing.
  if (!o.changesConnection() && !o.changesPrintSettings() && !o.changesAppearance() && !o.show && !o.check &&
      !o.acceptCertificate)
    throw UsageError(QStringLiteral("configure precisa de uma configuração a gravar, --show ou --check"));
  return o;
}

// Only --json and --store-folder, each once and without value; the folder flag is the Command's
// own.
StatusOptions parseStatus(const QStringList& args, bool& storeFolder) {
  StatusOptions options;
  bool hasJson = false;
  Arguments a(args, QStringLiteral("status"));
  while (a.next()) {
    if (!a.isOption()) throw a.unexpected();
    if (a.name() != QLatin1String("--json") && a.name() != QLatin1String("--store-folder"))
      throw a.unexpected();
    if (a.hasInlineValue()) throw UsageError(QStringLiteral("a opção %1 não recebe valor").arg(a.name()));
    a.once(a.name() == QLatin1String("--json") ? hasJson : storeFolder);
  }
  options.json = hasJson;
  return options;
}

// The service's own start: "--headless", "--store-folder" and "--metrics-dir DIR" in any order,
// each at most once. None when the first argument is none of them.
std::optional<Command> parseServiceStart(const QStringList& args) {
  // Tests the whole argument: "--metrics-dir=X" passes, but "--headless=1" or "--store-folder=1"
  // do not and end as usage errors.
  const auto isStartOption = [](const QString& a) {
    return a == QLatin1String("--headless") || a == QLatin1String("--store-folder") ||
           a == QLatin1String("--metrics-dir") || a.startsWith(QLatin1String("--metrics-dir="));
  };
  // The first argument decides the form: "render --store-folder" goes on to the other commands,
  // while "--store-folder render" fails below, naming "--store-folder". An empty list passes and
  // gives a Command with default values.
  if (!args.isEmpty() && !isStartOption(args.first())) return std::nullopt;
  Command command;
  bool headless = false, hasMetrics = false;
  Arguments a(args, QStringLiteral("o serviço"));
  while (a.next()) {
    // The separate value of --metrics-dir is never tested here: value() below consumes it by
    // moving the cursor.
    if (!isStartOption(a.arg()))
      throw UsageError(QStringLiteral("%1 não se combina com outros argumentos além de --headless, "
                                      "--store-folder e --metrics-dir")
                           .arg(args.first()));
    if (a.name() == QLatin1String("--metrics-dir")) {
      a.once(hasMetrics);
      // Absolute before --store-folder changes the working directory.
      command.metricsDir = QFileInfo(a.value()).absoluteFilePath();
    } else {
      // The same once() serves both flags: a repeated --headless or --store-folder throws.
      a.once(a.name() == QLatin1String("--headless") ? headless : command.storeFolder);
    }
  }
  // The kind is only set for --headless; otherwise it keeps the Command's default.
  if (headless) command.kind = Command::Kind::Headless;
  return command;
}

}  // namespace

// True when any connection field was filled by the parser or a password source was chosen.
bool ConfigureOptions::changesConnection() const {
  return server || port || database || user || domain || tlsRequired ||
         passwordSource != PasswordSource::None;
}

bool ConfigureOptions::changesPrintSettings() const {
  // Any field of any of the three slots counts as a change to the print settings.
  const bool slotGiven = std::any_of(printers.begin(), printers.end(), [](const ConfigureSlotOptions& s) {
    return s.printer || s.copies || s.margin || s.summary || s.escPos;
  });
  return slotGiven || storeId || direct || receiveAuto || lineBreak || descriptions || paperWidth;
}

// The service start forms are tried first; everything else starts as Help, and each subcommand
// returns Help untouched when a help flag appears anywhere after it.
Command parseCommandLine(const QStringList& args) {
  if (const std::optional<Command> start = parseServiceStart(args)) return *start;
  Command command;
  command.kind = Command::Kind::Help;
  // Never empty here: an empty list was already taken as a service start.
  const QString& first = args.value(0);
  if (isHelp(first) && args.size() == 1) return command;
  if (first == QLatin1String("--version") && args.size() == 1) {
    command.kind = Command::Kind::Version;
    return command;
  }
  if (first == QLatin1String("render")) {
    const QStringList rest = args.mid(1);
    // The help check comes before parsing, so "render --bogus -h" shows the help instead of an
    // error about --bogus.
    if (std::any_of(rest.begin(), rest.end(), isHelp)) return command;
    command.kind = Command::Kind::Render;
    command.render = parseRender(rest, command.storeFolder);
    return command;
  }
  if (first == QLatin1String("test-print")) {
    const QStringList rest = args.mid(1);
    if (std::any_of(rest.begin(), rest.end(), isHelp)) return command;
    command.kind = Command::Kind::TestPrint;
    command.testPrint = parseTestPrint(rest, command.storeFolder);
    return command;
  }
  if (first == QLatin1String("status")) {
    const QStringList rest = args.mid(1);
    if (std::any_of(rest.begin(), rest.end(), isHelp)) return command;
    command.kind = Command::Kind::Status;
    command.status = parseStatus(rest, command.storeFolder);
    return command;
  }
  if (first == QLatin1String("printer")) {
    const QStringList rest = args.mid(1);
    if (std::any_of(rest.begin(), rest.end(), isHelp)) return command;
    // Exactly "add NAME URI"; the URI is passed on without checks here.
    if (rest.value(0) != QLatin1String("add") || rest.size() != 3)
      throw UsageError(QStringLiteral("use: impresso printer add NOME impresso-escpos://HOST[:PORTA]"));
    command.kind = Command::Kind::PrinterAdd;
    command.printerAdd = {rest.at(1), rest.at(2)};
    return command;
  }
  if (first == QLatin1String("configure")) {
    const QStringList rest = args.mid(1);
    if (std::any_of(rest.begin(), rest.end(), isHelp)) return command;
    command.kind = Command::Kind::Configure;
    command.configure = parseConfigure(rest);
    return command;
  }
  // Reached only when --help or --version came with other arguments.
  if (isHelp(first) || first == QLatin1String("--version"))
    throw UsageError(QStringLiteral("%1 não aceita outros argumentos").arg(first));
  // Any other argument starting with a dash, single or double, is an unknown option; the rest are
  // unknown commands.
  if (first.startsWith(u'-')) throw UsageError(QStringLiteral("opção desconhecida \"%1\"").arg(first));
  throw UsageError(QStringLiteral("comando desconhecido \"%1\"").arg(first));
}

// Fills the text with the installed template, the store folder and the registry file of this
// system.
QString helpText() {
  return helpTextFor(installedTemplatePath(), storeFolderPath(), RegistryKey::storePath());
}

// The multi-argument arg() fills %1 to %4 in one pass, every occurrence: %1 (the installed
// template) appears twice, %2 is the store folder, %3 the registry file, %4 the install program. A
// "%" inside one of the paths is not substituted again.
QString helpTextFor(const QString& installedTemplate, const QString& storeFolder,
                    const QString& registryFile) {
  return QStringLiteral(
             "Uso:\n"
             "  impresso [--store-folder]             inicia o serviço de impressão (a janela)\n"
             "  impresso --headless [--store-folder]  inicia o serviço sem janela\n"
             "  impresso --help                       mostra esta ajuda\n"
             "  impresso --version                    mostra a versão\n"
             "  impresso render (--order PEDIDO.json | --code CÓDIGO)\n"
             "                  --out SAIDA.pdf|SAIDA.png|SAIDA.txt\n"
             "                  [--summary] [--paper 58|80] [--template MODELO.fr3]\n"
             "  impresso render (--order PEDIDO.json | --code CÓDIGO) --out SAIDA.bin --escpos\n"
             "                  [--summary] [--paper 58|80]\n"
             "  impresso test-print FILA [--paper 58|80] [--template MODELO.fr3]\n"
             "  impresso printer add NOME impresso-escpos://HOST[:PORTA]\n"
             "  impresso printer add NOME impresso-escpos:/dev/usb/lp0\n"
             "  impresso configure [--store-folder] [CONFIGURAÇÕES] [--show] [--check]\n"
             "  impresso status [--json] [--store-folder]\n"
             "\n"
             "O serviço trabalha na pasta atual: o modelo comprovante.fr3, a conexão\n"
             "(settings.sdb) e o diário de impressão ficam nela.\n"
             "  --store-folder      trabalha na pasta da loja do usuário (%2), criada\n"
             "                      na primeira vez com uma cópia do modelo instalado\n"
             "  --headless          sem janela e sem servidor gráfico: as linhas do registro\n"
             "                      saem na saída padrão; SIGTERM ou SIGINT (Ctrl-C) param o\n"
             "                      serviço depois do ciclo em andamento. Exige a impressão\n"
             "                      direta (\"Imprimir diretamente na impressora\"): a\n"
             "                      visualização precisa de uma tela.\n"
             "  --metrics-dir PASTA\n"
             "                      também grava PASTA/impresso.prom (formato do Prometheus,\n"
             "                      para o coletor textfile do node_exporter) após cada ciclo\n"
             "\n"
             "status: diz se o serviço da pasta atual (ou da pasta da loja, com --store-folder)\n"
             "está rodando e mostra o estado que ele gravou após o último ciclo: conexão,\n"
             "impressoras e seus estados, pedidos aguardando, impressos hoje e à espera de\n"
             "uma pessoa, o último erro. Os códigos de saída são os do status de um serviço\n"
             "(LSB): 0 em execução, 3 parado, 4 desconhecido (estado ilegível ou gravado há\n"
             "mais de 300 segundos por um serviço em execução).\n"
             "  --json              o estado em JSON, com \"schema\" (a versão do formato) e\n"
             "                      \"exit_code\"; o estado gravado por um serviço mais antigo\n"
             "                      sai com as chaves de hoje\n"
             "\n"
             "render: compõe e desenha o comprovante de um pedido sem impressora.\n"
             "  --order ARQUIVO     o pedido, sem banco de dados: um objeto JSON com as\n"
             "                      colunas da consulta de pedidos (coluna → valor; coluna\n"
             "                      ausente vale NULL).\n"
             "                      \"order_data\" e \"delivery_address\" vêm como o texto\n"
             "                      gravado ou como o próprio documento JSON; \"categories\" e\n"
             "                      \"additional_categories\" (id → nome) fazem as vezes das\n"
             "                      tabelas de categorias (id desconhecido: nome vazio).\n"
             "  --code CÓDIGO       o pedido da loja com esse código (o número das linhas do\n"
             "                      registro), lido do banco de dados configurado\n"
             "                      na pasta atual, já impresso ou não, com as configurações\n"
             "                      de impressão do usuário: o comprovante que a loja recebeu\n"
             "  --out ARQUIVO       a saída, pela extensão: .pdf (como a impressora recebe),\n"
             "                      .png (a imagem da página a 203 dpi) ou .txt (o texto do\n"
             "                      comprovante)\n"
             "  --summary           comprovante resumido (sem preços, entrega e valores)\n"
             "  --escpos            grava, em vez do desenho do modelo, os bytes ESC/POS que uma\n"
             "                      impressora térmica sem driver (fila raw) recebe; o modelo não\n"
             "                      é usado\n"
             "  --paper 58|80       largura do papel em mm (padrão: 80; com --code, a das\n"
             "                      configurações de impressão)\n"
             "  --template ARQUIVO  o modelo do comprovante; sem ele, comprovante.fr3 da pasta\n"
             "                      atual ou, na falta dele, o modelo instalado:\n"
             "                      %1\n"
             "  --store-folder      usa a pasta da loja (conexão, configurações e modelo) em vez\n"
             "                      da pasta atual\n"
             "\n"
             "test-print: imprime um comprovante de teste na fila FILA do CUPS (título, data e\n"
             "hora, fila, largura do papel, acentos, negrito e a linha de traços) e diz se a\n"
             "impressora aceitou o trabalho. Uma impressora pausada aceita: o trabalho aguarda.\n"
             "Numa fila raw (impressora sem driver, criada com \"lpadmin -m raw\") o comprovante\n"
             "vai em ESC/POS, sem o modelo.\n"
             "  --paper 58|80       largura do papel em mm (padrão: a das configurações de\n"
             "                      impressão, ou 80)\n"
             "  --template ARQUIVO  o modelo do comprovante, procurado como em render\n"
             "  --store-folder      como em render; sem --paper, a largura das configurações\n"
             "Numa fila do backend impresso-escpos diz também o papel e a tampa da impressora e\n"
             "se ela confirmou o comprovante (\"sem confirmação de papel\" quando ela não\n"
             "responde ao pedido de estado).\n"
             "\n"
             "printer add: cria a fila NOME do CUPS para uma impressora térmica ESC/POS na rede\n"
             "(porta 9100 se omitida) ou na USB, pelo backend impresso-escpos, que só dá o\n"
             "comprovante por impresso quando a impressora confirma o papel. Precisa dos\n"
             "direitos do lpadmin (root ou o grupo lpadmin).\n"
             "\n"
             "configure: grava, sem janela, o que as janelas de configuração gravam: a conexão\n"
             "e a aparência em settings.sdb da pasta atual (ou da pasta da loja, com a opção\n"
             "--store-folder) e as configurações de impressão no registro do usuário. As\n"
             "opções omitidas mantêm o valor gravado; um valor inválido não grava nada.\n"
             "  --server ENDEREÇO   o servidor do banco de dados (nome ou endereço IP)\n"
             "  --port PORTA        a porta (vazia: a padrão do MySQL)\n"
             "  --database NOME     o banco de dados\n"
             "  --user NOME         o usuário do banco de dados\n"
             "  --password-stdin    lê a senha da primeira linha da entrada padrão\n"
             "  --password-file ARQUIVO\n"
             "                      lê a senha da primeira linha do arquivo, que só o dono\n"
             "                      pode ler (chmod 600). A senha nunca é um argumento.\n"
             "  --domain DOMÍNIO    o domínio da loja, mostrado após \"Licenciado para:\"\n"
             "  --tls-required 0|1  1: \"Conexão segura (TLS) obrigatória\"\n"
             "  --store-id ID       o id da loja na plataforma (company_id)\n"
             "  --printer1 FILA     a impressora de \"Impressão 1\" (vazia: sem uso)\n"
             "  --printer2 FILA     a impressora de \"Impressão 2\" (vazia: sem uso)\n"
             "  --printer3 FILA     a impressora de \"Impressora Totem\", só para os pedidos de\n"
             "                      mesa (vazia: sem uso)\n"
             "  --copies1 N         cópias em \"Impressão 1\", de 0 a 99\n"
             "  --copies2 N         cópias em \"Impressão 2\", de 0 a 99\n"
             "  --copies3 N         cópias em \"Impressora Totem\", de 0 a 99\n"
             "  --margin1 MM        margem esquerda em mm de \"Impressão 1\", de 0 a 50\n"
             "  --margin2 MM        margem esquerda em mm de \"Impressão 2\", de 0 a 50\n"
             "  --margin3 MM        margem esquerda em mm de \"Impressora Totem\", de 0 a 50\n"
             "  --summary1 0|1      1: \"Impressão resumida\" em \"Impressão 1\"\n"
             "  --summary2 0|1      1: \"Impressão resumida\" em \"Impressão 2\"\n"
             "  --summary3 0|1      1: \"Impressão resumida\" em \"Impressora Totem\"\n"
             "  --escpos1 0|1       1: ESC/POS em \"Impressão 1\" (térmica sem driver)\n"
             "  --escpos2 0|1       1: ESC/POS em \"Impressão 2\" (térmica sem driver)\n"
             "  --escpos3 0|1       1: ESC/POS em \"Impressora Totem\" (térmica sem driver)\n"
             "  --direct 0|1        1: \"Imprimir diretamente na impressora\"; 0: mostra a prévia\n"
             "  --receive-auto 0|1  1: marcar o pedido impresso também o aceita (status 1)\n"
             "  --paper 58|80       \"Tamanho do papel\" em mm\n"
             "  --line-break 0|1    1: \"Usar quebra de linha nos adicionais\"\n"
             "  --descriptions 0|1  1: \"Imprimir descrição dos adicionais\"\n"
             "  --color COR         a cor das janelas: #RRGGBB ou um nome de cor (clRed)\n"
             "  --icon ARQUIVO.ico  o ícone do programa, guardado em settings.sdb\n"
             "  --logo ARQUIVO.png  o logotipo da janela, guardado em settings.sdb\n"
             "  --show              mostra as configurações em vigor, sem a senha\n"
             "  --check             conecta ao banco de dados e diz se os pedidos da loja podem\n"
             "                      ser lidos (código de saída 1 quando não)\n"
             "  --accept-certificate[=SHA256:IMPRESSÃO]\n"
             "                      aceita o certificado que o servidor apresenta agora (depois\n"
             "                      de conferir a impressão digital com quem cuida do servidor)\n"
             "                      ou, com a impressão digital SHA-256, fixa esse certificado\n"
             "                      antes da primeira conexão; um servidor sem TLS nunca é\n"
             "                      aceito, e o certificado guardado fica. Guardar um\n"
             "                      certificado torna o TLS obrigatório.\n"
             "\n"
             "Códigos de saída:\n"
             "  0  sucesso\n"
             "  1  falha: arquivo ausente, ilegível ou inválido, modelo não encontrado, saída\n"
             "     não gravada, impressora inexistente ou que não aceita trabalhos, servidor de\n"
             "     impressão fora do ar, banco de dados inacessível, pedido não encontrado,\n"
             "     comprovante de teste não confirmado, fila não criada;\n"
             "     o serviço sem janela: configuração que não permite iniciá-lo; configure:\n"
             "     senha não lida, configurações não gravadas, pedidos da loja não lidos\n"
             "  2  uso incorreto: comando ou opção desconhecida, valor ausente ou inválido\n"
             "  3  status: o serviço não está em execução nesta pasta\n"
             "  4  status: não se sabe se o serviço está em execução (estado ilegível ou\n"
             "     antigo demais)\n"
             "\n"
             "Arquivos:\n"
             "  comprovante.fr3     o modelo do comprovante, na pasta de trabalho\n"
             "  settings.sdb        a conexão ao banco de dados e a aparência (criptografado),\n"
             "                      na pasta de trabalho\n"
             "  journal.sdb         o diário de impressão, na pasta de trabalho\n"
             "  impresso-status.json\n"
             "                      o estado do serviço, na pasta de trabalho (impresso status)\n"
             "  impresso.lock       a trava da pasta: um só serviço por pasta\n"
             "  %3\n"
             "                      as configurações de impressão do usuário\n"
             "  %1\n"
             "                      o modelo instalado\n"
             "  %4\n"
             "                      o programa da janela, do serviço sem janela e das formas\n"
             "                      que usam os bancos de dados ou o CUPS: o impresso o executa\n"
             "                      em seu lugar (mesmo processo)\n"
             "\n"
             "Ambiente:\n"
             "  XDG_CONFIG_HOME     onde fica o registro do usuário (padrão: ~/.config)\n"
             "  XDG_DATA_HOME       onde fica a pasta da loja (padrão: ~/.local/share)\n"
             "  XDG_RUNTIME_DIR     onde fica a trava de uma só instância por usuário\n"
             "  CUPS_SERVER         o servidor de impressão (padrão: o do sistema)\n"
             "  NOTIFY_SOCKET       onde o serviço sem janela avisa o systemd (Type=notify)\n"
             "  QT_QPA_PLATFORM     a plataforma gráfica do Qt (os comandos usam offscreen;\n"
             "                      render em texto e ESC/POS não usa nenhuma)\n")
      .arg(installedTemplate, storeFolder, registryFile, QString::fromUtf8(build::kInstallServiceProgram));
}

}  // namespace impresso::cli
