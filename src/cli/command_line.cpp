#include "cli/command_line.h"

#include <QFileInfo>
#include <algorithm>

#include "cli/template_location.h"

namespace impresso::cli {
namespace {

bool isHelp(const QString& arg) { return arg == QLatin1String("--help") || arg == QLatin1String("-h"); }

OutputKind outputKind(const QString& outFile) {
  const QString suffix = QFileInfo(outFile).suffix().toLower();
  if (suffix == QLatin1String("pdf")) return OutputKind::Pdf;
  if (suffix == QLatin1String("png")) return OutputKind::Png;
  if (suffix == QLatin1String("txt")) return OutputKind::Text;
  throw UsageError(QStringLiteral("a saída \"%1\" deve terminar em .pdf, .png ou .txt").arg(outFile));
}

RenderOptions parseRender(const QStringList& args) {
  RenderOptions options;
  bool hasOrder = false, hasOut = false, hasPaper = false, hasTemplate = false, hasSummary = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (!arg.startsWith(QLatin1String("--")))
      throw UsageError(QStringLiteral("argumento inesperado \"%1\" para render").arg(arg));
    const qsizetype eq = arg.indexOf(u'=');
    const QString name = eq < 0 ? arg : arg.left(eq);

    const auto once = [&](bool& seen) {
      if (seen) throw UsageError(QStringLiteral("a opção %1 foi informada mais de uma vez").arg(name));
      seen = true;
    };
    // The value after "=" or the next argument; another option there means the value is missing.
    const auto value = [&]() -> QString {
      QString v;
      if (eq >= 0) {
        v = arg.mid(eq + 1);
      } else if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
        v = args.at(++i);
      }
      if (v.isEmpty()) throw UsageError(QStringLiteral("a opção %1 precisa de um valor").arg(name));
      return v;
    };

    if (name == QLatin1String("--order")) {
      once(hasOrder);
      options.orderFile = value();
    } else if (name == QLatin1String("--out")) {
      once(hasOut);
      options.outFile = value();
      options.output = outputKind(options.outFile);
    } else if (name == QLatin1String("--template")) {
      once(hasTemplate);
      options.templateFile = value();
    } else if (name == QLatin1String("--paper")) {
      once(hasPaper);
      const QString paper = value();
      if (paper != QLatin1String("58") && paper != QLatin1String("80"))
        throw UsageError(QStringLiteral("--paper deve ser 58 ou 80, não \"%1\"").arg(paper));
      options.paperWidth = paper.toInt();
    } else if (name == QLatin1String("--summary")) {
      if (eq >= 0) throw UsageError(QStringLiteral("a opção --summary não recebe valor"));
      once(hasSummary);
      options.summary = true;
    } else {
      throw UsageError(QStringLiteral("opção desconhecida \"%1\" para render").arg(name));
    }
  }
  if (!hasOrder) throw UsageError(QStringLiteral("render precisa de --order ARQUIVO.json"));
  if (!hasOut) throw UsageError(QStringLiteral("render precisa de --out ARQUIVO.pdf|.png|.txt"));
  return options;
}

}  // namespace

Command parseCommandLine(const QStringList& args) {
  Command command;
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
    command.render = parseRender(rest);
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
             "  impresso                 inicia o serviço de impressão (a janela)\n"
             "  impresso --help          mostra esta ajuda\n"
             "  impresso --version       mostra a versão\n"
             "  impresso render --order PEDIDO.json --out SAIDA.pdf|SAIDA.png|SAIDA.txt\n"
             "                  [--summary] [--paper 58|80] [--template MODELO.fr3]\n"
             "\n"
             "render: compõe e desenha o comprovante de um pedido, sem banco de dados e sem\n"
             "impressora.\n"
             "  --order ARQUIVO     o pedido: um objeto JSON com as colunas da consulta de\n"
             "                      pedidos (coluna → valor; coluna ausente vale NULL).\n"
             "                      \"order_data\" e \"delivery_address\" vêm como o texto\n"
             "                      gravado ou como o próprio documento JSON; \"categories\" e\n"
             "                      \"additional_categories\" (id → nome) fazem as vezes das\n"
             "                      tabelas de categorias (id desconhecido: nome vazio).\n"
             "  --out ARQUIVO       a saída, pela extensão: .pdf (como a impressora recebe),\n"
             "                      .png (a imagem da página a 203 dpi) ou .txt (o texto do\n"
             "                      comprovante)\n"
             "  --summary           comprovante resumido (sem preços, entrega e valores)\n"
             "  --paper 58|80       largura do papel em mm (padrão: 80)\n"
             "  --template ARQUIVO  o modelo do comprovante; sem ele, comprovante.fr3 da pasta\n"
             "                      atual ou, na falta dele, o modelo instalado:\n"
             "                      %1\n"
             "\n"
             "Códigos de saída:\n"
             "  0  sucesso\n"
             "  1  falha: arquivo ausente, ilegível ou inválido, modelo não encontrado, saída\n"
             "     não gravada\n"
             "  2  uso incorreto: comando ou opção desconhecida, valor ausente ou inválido\n")
      .arg(installedTemplatePath());
}

}  // namespace impresso::cli
