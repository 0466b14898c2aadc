#include "cli/command_line.h"

#include <QFileInfo>
#include <algorithm>

#include "cli/template_location.h"
#include "platform/store_folder.h"

namespace impresso::cli {
namespace {

bool isHelp(const QString& arg) { return arg == QLatin1String("--help") || arg == QLatin1String("-h"); }

OutputKind outputKind(const QString& outFile) {
  const QString suffix = QFileInfo(outFile).suffix().toLower();
  if (suffix == QLatin1String("pdf")) return OutputKind::Pdf;
  if (suffix == QLatin1String("png")) return OutputKind::Png;
  if (suffix == QLatin1String("txt")) return OutputKind::Text;
  throw UsageError(
      QStringLiteral(
          "a saída \"%1\" deve terminar em .pdf, .png ou .txt (para os bytes ESC/POS, use --escpos)")
          .arg(outFile));
}

// Walks one command's arguments: options ("--name VALUE" or "--name=VALUE") and positional ones.
class Arguments {
 public:
  Arguments(const QStringList& args, const QString& command) : m_args(args), m_command(command) {}

  // Moves to the next argument; false after the last one.
  bool next() {
    if (++m_i >= m_args.size()) return false;
    const QString& a = arg();
    m_eq = isOption() ? a.indexOf(u'=') : -1;
    m_name = m_eq < 0 ? a : a.left(m_eq);
    return true;
  }
  const QString& arg() const { return m_args.at(m_i); }
  bool isOption() const { return arg().startsWith(QLatin1String("--")); }
  const QString& name() const { return m_name; }
  bool hasInlineValue() const { return m_eq >= 0; }

  void once(bool& seen) const {
    if (seen) throw UsageError(QStringLiteral("a opção %1 foi informada mais de uma vez").arg(m_name));
    seen = true;
  }
  // The value after "=" or the next argument; another option there means the value is missing.
  QString value() {
    QString v;
    if (m_eq >= 0) {
      v = arg().mid(m_eq + 1);
    } else if (m_i + 1 < m_args.size() && !m_args.at(m_i + 1).startsWith(QLatin1String("--"))) {
      v = m_args.at(++m_i);
    }
    if (v.isEmpty()) throw UsageError(QStringLiteral("a opção %1 precisa de um valor").arg(m_name));
    return v;
  }
  int paperWidth() {
    const QString paper = value();
    if (paper != QLatin1String("58") && paper != QLatin1String("80"))
      throw UsageError(QStringLiteral("--paper deve ser 58 ou 80, não \"%1\"").arg(paper));
    return paper.toInt();
  }
  UsageError unexpected() const {
    if (isOption())
      return UsageError(QStringLiteral("opção desconhecida \"%1\" para %2").arg(m_name, m_command));
    return UsageError(QStringLiteral("argumento inesperado \"%1\" para %2").arg(arg(), m_command));
  }

 private:
  const QStringList& m_args;
  QString m_command;
  qsizetype m_i = -1;
  qsizetype m_eq = -1;
  QString m_name;
};

// "--store-folder", a flag without value, taken once.
bool takeStoreFolder(Arguments& a, bool& storeFolder) {
  if (a.name() != QLatin1String("--store-folder")) return false;
  if (a.hasInlineValue()) throw UsageError(QStringLiteral("a opção --store-folder não recebe valor"));
  a.once(storeFolder);
  return true;
}

RenderOptions parseRender(const QStringList& args, bool& storeFolder) {
  RenderOptions options;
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
  if (hasOrder && hasCode) throw UsageError(QStringLiteral("render aceita --order ou --code, não os dois"));
  if (!hasOrder && !hasCode)
    throw UsageError(QStringLiteral("render precisa de --order ARQUIVO.json ou --code CÓDIGO"));
  if (!hasOut) throw UsageError(QStringLiteral("render precisa de --out ARQUIVO.pdf|.png|.txt"));
  // The ESC/POS bytes go to whatever file is named; the other outputs follow the extension.
  options.output = hasEscPos ? OutputKind::EscPos : outputKind(options.outFile);
  return options;
}

TestPrintOptions parseTestPrint(const QStringList& args, bool& storeFolder) {
  TestPrintOptions options;
  bool hasQueue = false, hasPaper = false, hasTemplate = false;
  Arguments a(args, QStringLiteral("test-print"));
  while (a.next()) {
    if (!a.isOption()) {
      if (hasQueue) throw a.unexpected();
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
  if (!hasQueue)
    throw UsageError(QStringLiteral("test-print precisa do nome da impressora (a fila do CUPS)"));
  return options;
}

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
  const auto isStartOption = [](const QString& a) {
    return a == QLatin1String("--headless") || a == QLatin1String("--store-folder") ||
           a == QLatin1String("--metrics-dir") || a.startsWith(QLatin1String("--metrics-dir="));
  };
  if (!args.isEmpty() && !isStartOption(args.first())) return std::nullopt;
  Command command;
  bool headless = false, hasMetrics = false;
  Arguments a(args, QStringLiteral("o serviço"));
  while (a.next()) {
    if (!isStartOption(a.arg()))
      throw UsageError(QStringLiteral("%1 não se combina com outros argumentos além de --headless, "
                                      "--store-folder e --metrics-dir")
                           .arg(args.first()));
    if (a.name() == QLatin1String("--metrics-dir")) {
      a.once(hasMetrics);
      // Absolute before --store-folder changes the working directory.
      command.metricsDir = QFileInfo(a.value()).absoluteFilePath();
    } else {
      a.once(a.name() == QLatin1String("--headless") ? headless : command.storeFolder);
    }
  }
  if (headless) command.kind = Command::Kind::Headless;
  return command;
}

}  // namespace

Command parseCommandLine(const QStringList& args) {
  if (const std::optional<Command> start = parseServiceStart(args)) return *start;
  Command command;
  command.kind = Command::Kind::Help;
  const QString& first = args.value(0);
  if (isHelp(first) && args.size() == 1) return command;
  if (first == QLatin1String("--version") && args.size() == 1) {
    command.kind = Command::Kind::Version;
    return command;
  }
  if (first == QLatin1String("render")) {
    const QStringList rest = args.mid(1);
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
  if (isHelp(first) || first == QLatin1String("--version"))
    throw UsageError(QStringLiteral("%1 não aceita outros argumentos").arg(first));
  if (first.startsWith(u'-')) throw UsageError(QStringLiteral("opção desconhecida \"%1\"").arg(first));
  throw UsageError(QStringLiteral("comando desconhecido \"%1\"").arg(first));
}

QString helpText() {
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
             "\n"
             "test-print: imprime um comprovante de teste na fila FILA do CUPS (título, data e\n"
             "hora, fila, largura do papel, acentos, negrito e a linha de traços) e diz se a\n"
             "impressora aceitou o trabalho. Uma impressora pausada aceita: o trabalho aguarda.\n"
             "Numa fila raw (impressora sem driver, criada com \"lpadmin -m raw\") o comprovante\n"
             "vai em ESC/POS, sem o modelo.\n"
             "  --paper 58|80       largura do papel em mm (padrão: 80)\n"
             "  --template ARQUIVO  o modelo do comprovante, procurado como em render\n"
             "\n"
             "Códigos de saída:\n"
             "  0  sucesso\n"
             "  1  falha: arquivo ausente, ilegível ou inválido, modelo não encontrado, saída\n"
             "     não gravada, impressora inexistente ou que não aceita trabalhos, servidor de\n"
             "     impressão fora do ar, banco de dados inacessível, pedido não encontrado;\n"
             "     o serviço sem janela: configuração que não permite iniciá-lo\n"
             "  2  uso incorreto: comando ou opção desconhecida, valor ausente ou inválido\n")
      .arg(installedTemplatePath(), storeFolderPath());
}

}  // namespace impresso::cli
