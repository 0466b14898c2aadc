// The built program's command line: help, version, the render command's outputs for worked
// example orders and its answers to bad invocations. ProgramRun with no display server at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "build_config.h"
#include "cli/cli_program.h"
#include "service/receipt_renderer.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/escpos_decoder.h"
#include "support/font_collection.h"

namespace {

using clitest::kTemplate;
using clitest::ProgramRun;
using clitest::runImpresso;

// A delivery for a registered client: the order and the address as JSON documents, accents, a
// note with asterisks (the customer's text, not bold), a priced additional under a category looked
// up in another letter case.
const char kDeliveryOrder[] = R"({
  "name": "Pizzaria Bella Napoli", "id": 17, "code": "1001", "delivery_table": null,
  "is_schedule_order": 0, "datetime_schedule_order": null, "date_created": "2025-01-12 19:07:00",
  "delivery_type": 0, "price_order": 57.40, "price_delivery": 7.00, "price_total": 59.40,
  "price_cost": 0, "payment_method": 0, "price_exchanged": 100.00,
  "username": "Atendente Carla", "whatsapp": "11987654321", "whatsapp2": "11987654321",
  "username2": "Maria Aparecida Souza",
  "order_data": {"customer_name": "Maria Conceição", "note": "*Não* tocar a campainha", "priceDiscount": 5.00,
    "cart": [{"amount": 1, "price": 57.40, "note": "sem cebola",
      "item": [{"id": "101", "name": "Pizza Calabresa", "category_id": "C1", "price": "54.90"}],
      "size": [{"id": "9", "item_id": "101", "name": "Grande"}],
      "additionals": [{"id": "201", "name": "Catupiry", "price": "2.50", "additional_category_id": "a1"}],
      "additionalsAmount": ["201_1"]}]},
  "delivery_address": {"street": "Rua das Acácias", "number": "1250", "district": "Jardim Paulista",
    "zip_code": "01452-000", "reference": "Em frente à padaria"},
  "categories": {"C1": "Pizzas"},
  "additional_categories": {"A1": "Adicionais"}
})";

// The delivery order's full receipt on 80 mm paper, as the text export writes it.
const QStringList kDeliveryReceipt = {
    "1001",
    "Pizzaria Bella Napoli",
    QString(41, '-'),
    "Data: 12/01/2025 às 19:07",
    "Detalhes do comprador:",
    "Nome: Maria Conceição",
    "WhatsApp: 11987654321",
    QString(41, '-'),
    "Tipo de entrega: Delivery",
    QString(41, '-'),
    "Entrega no endereço:",
    "Rua das Acácias, 1250 -  Jardim Paulista - 01452-000",
    "Referência: Em frente à padaria",
    QString(41, '-'),
    "",
    "Produtos do Pedido",
    QString(41, '-'),
    "Pizza Calabresa",
    "Qtd. 1x, Valor: R$ 57,40",
    "Tamanho: Grande",
    "",
    "Adicionais",
    "1x Catupiry R$2,50",
    "",
    "Obs: sem cebola",
    QString(41, '-'),
    "Valores:",
    "Sub Total: 57,40",
    "Desconto: 5,00",
    "Taxa de entrega: 7,00",
    "Valor Total: 59,40",
    "Troco Para: 100,00",
    "Valor Troco: 40,60",
    QString(41, '-'),
    "Forma de pagamento: Dinheiro",
    QString(41, '-'),
    "Obs geral:",
    "*Não* tocar a campainha",
    QString(41, '-'),
};

// A table order by Pix: order_data as its stored text, no client row (NULL columns left out).
const char kTableOrder[] = R"({
  "name": "Pizzaria Bella Napoli", "id": 18, "code": "1002", "delivery_table": "Mesa 7",
  "is_schedule_order": 0, "date_created": "2025-01-12 20:15:00", "delivery_type": 1,
  "price_order": 24.00, "price_delivery": 0, "price_total": 24.00, "payment_method": 2,
  "order_data": "{\"customer_name\":\"\",\"cart\":[{\"amount\":2,\"price\":24.00,\"note\":\"bem gelado\",\"item\":[{\"id\":\"110\",\"name\":\"Refrigerante Guaraná 600 ml\"}]}]}"
})";

// The table order's summary receipt on 58 mm paper (no delivery, no values), as composed.
const QStringList kTableReceipt = {
    "<b>1002</b>",
    "Pizzaria Bella Napoli",
    QString(31, '-'),
    "Data: 12/01/2025 às 20:15",
    "<b>Detalhes do comprador:</b>",
    "Usuário: ",
    "WhatsApp: ",
    QString(31, '-'),
    "",
    "<b>Produtos do Pedido</b>",
    QString(31, '-'),
    "<b>Refrigerante Guaraná 600 ml</b>",
    "Qtd. 2x",
    "",
    "<b>Obs:</b> bem gelado",
    QString(31, '-'),
};

QString withoutMarkup(QString text) { return text.remove("<b>").remove("</b>"); }

// The lines as pdftotext gives them: no markup, right-trimmed, no empty ones.
QStringList pdfLinesOf(const QStringList& lines) {
  QStringList out;
  for (const QString& line : lines) {
    QString plain = withoutMarkup(line);
    while (!plain.isEmpty() && plain.back().isSpace()) plain.chop(1);
    if (!plain.isEmpty()) out << plain;
  }
  return out;
}

QByteArray fileBytes(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixture for the command tests. Each test gets a new temporary folder, which is also the working
// folder of every program run, so relative names such as "delivery.json" or "o.pdf" resolve inside
// it. Both example orders are written there before the test body runs.
class RenderCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the temporary folder could not be created, the test stops here, before any file is
    // written or any program is started.
    ASSERT_TRUE(m_dir.isValid());
    write("delivery.json", kDeliveryOrder);
    write("table.json", kTableOrder);
  }
  // Every file a test reads or checks is addressed through this helper, so the checks look in the
  // same folder the program ran in.
  QString path(const QString& name) const { return m_dir.filePath(name); }
  // WriteOnly truncates, so writing a name a second time replaces the earlier contents. Tests rely
  // on this to overwrite files such as fonts.conf.
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Prepends the render command to the arguments and runs the program in the test's folder with
  // the helper's default environment.
  ProgramRun render(QStringList args) { return runImpresso(QStringList{"render"} + args, m_dir.path()); }
  // A successful render says nothing: exit code 0, no standard output and only whitespace on
  // standard error. Its only product is the --out file. Standard error is attached to the
  // exit-code check so a failure shows the program's own message.
  static void expectOk(const ProgramRun& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.trimmed(), "");
  }

  // Removed with everything in it when the fixture is destroyed, so no output files outlive a
  // test.
  QTemporaryDir m_dir;
};

// Each help form must exit 0 with an empty standard error and print every listed usage fragment on
// standard output. This includes help asked of a command, and help given after other arguments
// ("test-print Termica80 -h").
TEST_F(RenderCommandTest, HelpAndVersion) {
  for (const QStringList& args :
       {QStringList{"--help"}, QStringList{"-h"}, QStringList{"render", "--help"},
        QStringList{"test-print", "Termica80", "-h"}, QStringList{"configure", "--help"}}) {
    const ProgramRun r = runImpresso(args, m_dir.path());
    EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString();
    EXPECT_EQ(r.err, "");
    for (const char* part :
         {"impresso render (--order PEDIDO.json | --code CÓDIGO)", "--out SAIDA.pdf|SAIDA.png|SAIDA.txt",
          "impresso --headless [--store-folder]",
          "impresso test-print FILA [--paper 58|80] [--template MODELO.fr3]",
          "impresso render (--order PEDIDO.json | --code CÓDIGO) --out SAIDA.bin --escpos", "fila raw",
          "impresso configure [--store-folder] [CONFIGURAÇÕES] [--show] [--check]", "--password-file ARQUIVO",
          "Arquivos:", "Ambiente:", "--paper 58|80", "--summary", "--template", "impresso --version",
          "templates/comprovante.fr3", "0  sucesso", "1  falha", "2  uso incorreto"})
      EXPECT_TRUE(r.out.contains(QString::fromUtf8(part))) << part;
  }
  // Version output is exactly one line, "impresso " followed by the build's version string and a
  // newline.
  const ProgramRun v = runImpresso({"--version"}, m_dir.path());
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out, QStringLiteral("impresso %1\n").arg(impresso::build::kVersion));
  // Without this check an empty version string would still pass the comparison above, because the
  // expected text would then be "impresso \n".
  EXPECT_FALSE(QString::fromLatin1(impresso::build::kVersion).isEmpty());
}

// Runs a table of wrong command lines and unusable inputs. It checks the exit code, the message,
// whether the usage hint is shown and that standard output stays empty. At the end no output file
// may be left behind.
TEST_F(RenderCommandTest, BadInvocationsExplainAndWriteNothing) {
  // The order file holds an array instead of an object.
  write("array.json", "[{\"code\":\"1\"}]");
  write("broken.json", "{\"code\": \"1\",\n \"name\": }");
  // "codigo" is not a known column name.
  write("unknown.json", "{\"codigo\": \"1\"}");
  // A column value that is an object rather than text, number, boolean or null.
  write("nested.json", "{\"code\": {\"a\": 1}}");
  // order_data is a string whose JSON content is an array, not an order object.
  write("bad-order.json", "{\"order_data\": \"[1,2]\"}");
  // delivery_address is a JSON string holding only a street, which the expected message rejects as
  // an address.
  write("bad-address.json", "{\"order_data\": {}, \"delivery_address\": \"{\\\"street\\\":\\\"x\\\"}\"}");
  // The address text has stray characters around the JSON and a street given as an array; the
  // expected message names the field that fails to convert.
  write("address-field.json", "{\"order_data\": {}, \"delivery_address\": \"x{\\\"street\\\":[1]}x\"}");
  // A price given as a word; the message quotes the value and the field.
  write("bad-number.json", "{\"order_data\": {}, \"delivery_type\": 1, \"price_total\": \"muito\"}");
  write("control.json", "{\"order_data\": {}, \"name\": \"a\tb\"}");
  write("huge-code.json", "{\"order_data\": {}, \"code\": 1e999}");
  // A folder named like a PDF, so opening it as an output file fails.
  QDir(m_dir.path()).mkdir("folder.pdf");
  // The hint is expected on usage errors (exit 2) and must be absent on failures (exit 1); the
  // loop below checks both directions.
  const QString usage = "Use \"impresso --help\" para ver as formas de uso.";
  struct Case {
    QStringList args;
    int exitCode;
    QString message;
  };
  // Copied into a QString so the case table can list the template path beside other string
  // literals.
  const QString t = kTemplate;
  // Exit 2 cases are refused from the arguments alone. Exit 1 cases pass the template explicitly
  // so lookup succeeds and the run reaches the step the case is about: reading, parsing, writing
  // or finding settings. Most messages are matched as substrings, so the program may add detail
  // after them.
  const Case cases[] = {
      // usage errors: 2, with the hint
      {{"imprimir"}, 2, "comando desconhecido \"imprimir\""},
      {{"--verbose"}, 2, "opção desconhecida \"--verbose\""},
      {{"--version", "x"}, 2, "--version não aceita outros argumentos"},
      {{"render", "--order", "delivery.json", "--out", "o.pdf", "--color"},
       2,
       "opção desconhecida \"--color\" para render"},
      {{"render", "--order", "--out", "o.pdf"}, 2, "a opção --order precisa de um valor"},
      {{"render", "--out", "o.pdf", "--order"}, 2, "a opção --order precisa de um valor"},
      {{"render", "--order=", "--out", "o.pdf"}, 2, "a opção --order precisa de um valor"},
      {{"render", "--out", "o.pdf"}, 2, "render precisa de --order ARQUIVO.json"},
      {{"render", "--order", "delivery.json"}, 2, "render precisa de --out ARQUIVO.pdf|.png|.txt"},
      {{"render", "--order", "delivery.json", "--out", "o.pdf", "--paper", "76"},
       2,
       "--paper deve ser 58 ou 80, não \"76\""},
      {{"render", "--order", "delivery.json", "--out", "o.jpg"},
       2,
       "a saída \"o.jpg\" deve terminar em .pdf, .png ou .txt"},
      {{"render", "--order", "delivery.json", "--out", "o"},
       2,
       "a saída \"o\" deve terminar em .pdf, .png ou .txt"},
      {{"render", "--order", "a.json", "--order", "b.json", "--out", "o.pdf"},
       2,
       "a opção --order foi informada mais de uma vez"},
      {{"render", "delivery.json", "o.pdf"}, 2, "argumento inesperado \"delivery.json\" para render"},
      {{"render", "--order", "delivery.json", "--code", "7", "--out", "o.pdf"},
       2,
       "render aceita --order ou --code, não os dois"},
      {{"render", "--code", "--out", "o.pdf"}, 2, "a opção --code precisa de um valor"},
      {{"--headless", "--headless"}, 2, "a opção --headless foi informada mais de uma vez"},
      {{"--store-folder", "--headless", "--store-folder"},
       2,
       "a opção --store-folder foi informada mais de uma vez"},
      {{"--headless", "render"},
       2,
       "--headless não se combina com outros argumentos além de --headless, --store-folder e --metrics-dir"},
      {{"--headless", "--metrics-dir"}, 2, "a opção --metrics-dir precisa de um valor"},
      {{"--metrics-dir=a", "--metrics-dir", "b"}, 2, "a opção --metrics-dir foi informada mais de uma vez"},
      {{"status", "--verbose"}, 2, "opção desconhecida \"--verbose\" para status"},
      {{"status", "agora"}, 2, "argumento inesperado \"agora\" para status"},
      {{"status", "--json", "--json"}, 2, "a opção --json foi informada mais de uma vez"},
      {{"status", "--json=sim"}, 2, "a opção --json não recebe valor"},
      {{"render", "--order", "delivery.json", "--out", "o.bin"}, 2, "para os bytes ESC/POS, use --escpos"},
      {{"render", "--order", "delivery.json", "--out", "o.bin", "--escpos=sim"},
       2,
       "a opção --escpos não recebe valor"},
      {{"test-print"}, 2, "test-print precisa do nome da impressora"},
      {{"test-print", "--paper", "58"}, 2, "test-print precisa do nome da impressora"},
      {{"test-print", ""}, 2, "o nome da impressora não pode ser vazio"},
      {{"test-print", "Termica80", "Termica58"}, 2, "argumento inesperado \"Termica58\" para test-print"},
      {{"test-print", "Termica80", "--paper", "76"}, 2, "--paper deve ser 58 ou 80, não \"76\""},
      {{"test-print", "Termica80", "--paper"}, 2, "a opção --paper precisa de um valor"},
      {{"test-print", "Termica80", "--paper=58", "--paper=80"},
       2,
       "a opção --paper foi informada mais de uma vez"},
      {{"test-print", "Termica80", "--summary"}, 2, "opção desconhecida \"--summary\" para test-print"},
      {{"configure"}, 2, "configure precisa de uma configuração a gravar, --show ou --check"},
      {{"configure", "--store-folder"},
       2,
       "configure precisa de uma configuração a gravar, --show ou --check"},
      {{"configure", "--password", "segredo"},
       2,
       "a senha não é aceita na linha de comando: use --password-stdin"},
      {{"configure", "--password=segredo"}, 2, "a senha não é aceita na linha de comando"},
      {{"configure", "--password-stdin", "--password-file", "s"},
       2,
       "configure aceita --password-stdin ou --password-file, não os dois"},
      {{"configure", "--password-file"}, 2, "a opção --password-file precisa de um valor"},
      {{"configure", "--password-stdin=1"}, 2, "a opção --password-stdin não recebe valor"},
      {{"configure", "--check=1"}, 2, "a opção --check não recebe valor"},
      {{"configure", "--server", "--check"}, 2, "a opção --server precisa de um valor"},
      {{"configure", "--server="}, 2, "a opção --server precisa de um valor"},
      {{"configure", "--printer1"}, 2, "a opção --printer1 precisa de um valor"},
      {{"configure", "--printer4", "X"}, 2, "opção desconhecida \"--printer4\" para configure"},
      {{"configure", "--dir", "x"}, 2, "opção desconhecida \"--dir\" para configure"},
      {{"configure", "show"}, 2, "argumento inesperado \"show\" para configure"},
      {{"configure", "--store-id", "42", "--store-id", "43"},
       2,
       "a opção --store-id foi informada mais de uma vez"},
      {{"configure", "--store-id", "-1"},
       2,
       "--store-id deve ser um número inteiro de 0 a 2147483647, não \"-1\""},
      {{"configure", "--store-id", "4x"}, 2, "--store-id deve ser um número inteiro"},
      {{"configure", "--store-id", "99999999999"}, 2, "--store-id deve ser um número inteiro"},
      {{"configure", "--copies2", "100"}, 2, "--copies2 deve ser um número inteiro de 0 a 99, não \"100\""},
      {{"configure", "--copies1", "+1"}, 2, "--copies1 deve ser um número inteiro de 0 a 99, não \"+1\""},
      {{"configure", "--margin3", "51"}, 2, "--margin3 deve ser um número inteiro de 0 a 50, não \"51\""},
      {{"configure", "--summary1", "sim"}, 2, "--summary1 deve ser 0 ou 1, não \"sim\""},
      {{"configure", "--escpos3", "2"}, 2, "--escpos3 deve ser 0 ou 1, não \"2\""},
      {{"configure", "--tls-required", "true"}, 2, "--tls-required deve ser 0 ou 1, não \"true\""},
      {{"configure", "--direct", "01"}, 2, "--direct deve ser 0 ou 1, não \"01\""},
      {{"configure", "--paper", "76"}, 2, "--paper deve ser 58 ou 80, não \"76\""},
      {{"configure", "--port", "0"}, 2, "--port deve ser um número de 1 a 65535 ou vazio, não \"0\""},
      {{"configure", "--port", "3306x"}, 2, "--port deve ser um número de 1 a 65535 ou vazio"},
      {{"configure", "--color", "#12345"}, 2, "--color deve ser #RRGGBB ou um nome de cor, não \"#12345\""},
      {{"configure", "--color", "azul"}, 2, "--color deve ser #RRGGBB ou um nome de cor, não \"azul\""},
      {{"configure", "--logo"}, 2, "a opção --logo precisa de um valor"},
      // failures: 1
      {{"render", "--order", "missing.json", "--out", "o.pdf", "--template", t},
       1,
       "Não foi possível ler o arquivo do pedido \"missing.json\": arquivo não encontrado"},
      {{"render", "--order", ".", "--out", "o.pdf", "--template", t},
       1,
       "Não foi possível ler o arquivo do pedido \".\": não é um arquivo"},
      {{"render", "--order", "array.json", "--out", "o.pdf", "--template", t},
       1,
       "Arquivo do pedido \"array.json\": o arquivo deve conter um objeto JSON (coluna → valor)"},
      {{"render", "--order", "broken.json", "--out", "o.pdf", "--template", t},
       1,
       "Arquivo do pedido \"broken.json\": JSON inválido na linha 2, coluna 10: valor inválido"},
      {{"render", "--order", "unknown.json", "--out", "o.pdf", "--template", t},
       1,
       "Arquivo do pedido \"unknown.json\": coluna desconhecida \"codigo\""},
      {{"render", "--order", "nested.json", "--out", "o.pdf", "--template", t},
       1,
       "a coluna \"code\" deve ser texto, número, booleano ou null"},
      {{"render", "--order", "bad-order.json", "--out", "o.pdf", "--template", t},
       1,
       "\"order_data\" não é um pedido válido"},
      {{"render", "--order", "bad-address.json", "--out", "o.pdf", "--template", t},
       1,
       "\"delivery_address\" não é um endereço válido"},
      {{"render", "--order", "address-field.json", "--out", "o.pdf", "--template", t},
       1,
       "\"delivery_address\" não é um endereço válido: Conversion error at \"street\""},
      {{"render", "--order", "bad-number.json", "--out", "o.pdf", "--template", t},
       1,
       "'muito' não é um valor numérico válido (campo price_total)"},
      {{"render", "--order", "control.json", "--out", "o.pdf", "--template", t},
       1,
       "JSON inválido na linha 1, coluna 30: caractere de controle ou sequência de escape inválida num "
       "texto"},
      {{"render", "--order", "huge-code.json", "--out", "o.pdf", "--template", t},
       1,
       "JSON inválido na linha 1, coluna 28: número inválido ou grande demais"},
      {{"render", "--order", "delivery.json", "--out", "o.pdf", "--template", "nenhum.fr3"},
       1,
       "Modelo não encontrado: nenhum.fr3"},
      {{"render", "--order", "delivery.json", "--out", "sem-pasta/o.pdf", "--template", t},
       1,
       "Não foi possível gravar \"sem-pasta/o.pdf\""},
      {{"render", "--order", "delivery.json", "--out", "sem-pasta/o.png", "--template", t},
       1,
       "Não foi possível gravar \"sem-pasta/o.png\""},
      {{"render", "--order", "delivery.json", "--out", "sem-pasta/o.txt", "--template", t},
       1,
       "Não foi possível gravar \"sem-pasta/o.txt\""},
      {{"render", "--order", "delivery.json", "--out", "folder.pdf", "--template", t},
       1,
       "Não foi possível gravar \"folder.pdf\""},
      {{"render", "--code", "1001", "--out", "o.pdf", "--template", t},
       1,
       "Nenhuma configuração nesta pasta: settings.sdb não encontrado"},
      {{"--headless"}, 1, "Arquivo de impressao do relatório não encontrado: comprovante.fr3"},
      {{"--headless", "--metrics-dir", "sem-pasta"}, 1, "Pasta das métricas não encontrada: "},
      {{"render", "--order", "delivery.json", "--out", "sem-pasta/o.bin", "--escpos"},
       1,
       "Não foi possível gravar \"sem-pasta/o.bin\""},
      {{"render", "--order", "bad-order.json", "--out", "o.bin", "--escpos"},
       1,
       "\"order_data\" não é um pedido válido"},
      {{"configure", "--check"}, 1, "Nenhuma configuração nesta pasta: settings.sdb não encontrado"},
      {{"configure", "--icon", "nenhum.ico"}, 1, "Não foi possível carregar a imagem \"nenhum.ico\""},
      {{"configure", "--store-id", "1", "--password-file", "sem-senha"},
       1,
       "Não foi possível ler o arquivo da senha \"sem-senha\": arquivo não encontrado"},
  };
  // All cases run against the same folder and its files. No case may create a file that changes a
  // later case.
  for (const Case& c : cases) {
    // Uses runImpresso directly rather than render() because many cases are other commands or no
    // command at all.
    const ProgramRun r = runImpresso(c.args, m_dir.path());
    // The joined arguments label each failed expectation, so a failure in the table names its own
    // case.
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err.toStdString();
    // Every complaint goes to standard error, starting with the program name and a colon, and
    // contains the case's message.
    EXPECT_TRUE(r.err.startsWith("impresso: ") && r.err.contains(c.message)) << what << "\n"
                                                                             << r.err.toStdString();
    // Equality of two booleans: the hint appears when the exit code is 2, and does not appear
    // otherwise.
    EXPECT_EQ(r.err.contains(usage), c.exitCode == 2) << what;
    // Nothing at all is printed on standard output, even for usage errors.
    EXPECT_EQ(r.out, "") << what;
  }
  // QDir::Files lists no folders, so the folder.pdf directory is not counted.
  const QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
  // Only the .json inputs may remain, so no failed run left a partial or empty output file behind.
  for (const QString& name : left) EXPECT_TRUE(name.endsWith(".json")) << name.toStdString();
}

// Reads the "Producer:" line of pdfinfo's output and returns what follows the nine-character
// label, trimmed. It returns an empty string when no such line exists. The tests use it to tell
// the command's own writer ("Impresso") from Qt's.
QString pdfProducer(const QString& pdf) {
  for (const QString& line : printtest::runOk("pdfinfo", {pdf}).split(u'\n'))
    if (line.startsWith("Producer:")) return line.mid(9).trimmed();
  return {};
}

// The command writes the PDF itself; the service program draws the same receipt with Qt: the same
// words at the same places on a page of the same size, on either paper.
TEST_F(RenderCommandTest, CommandsPdfMatchesTheServiceProgramsQtPdf) {
  // A const QString per iteration, built from each literal, so it can be appended to the argument
  // list.
  for (const QString paper : {"80", "58"}) {
    SCOPED_TRACE(paper.toStdString());
    // The list ends with "--out" so each program appends its own output name, and the two runs
    // differ only in the file they write.
    const QStringList args = {"--order", "delivery.json", "--template", kTemplate, "--paper", paper, "--out"};
    expectOk(render(args + QStringList{"lean.pdf"}));
    // The service program gets the same render arguments but its own output name, so both PDFs sit
    // side by side in the test folder.
    const ProgramRun qt =
        clitest::runProgram(clitest::kServiceProgram, QStringList{"render"} + args + QStringList{"qt.pdf"},
                            m_dir.path(), QProcessEnvironment());
    ASSERT_EQ(qt.exitCode, 0) << qt.err.toStdString();
    // The producer proves which writer made each file. Without this the comparison could pass with
    // Qt on both sides.
    EXPECT_EQ(pdfProducer(path("lean.pdf")), "Impresso");
    EXPECT_TRUE(pdfProducer(path("qt.pdf")).startsWith("Qt")) << pdfProducer(path("qt.pdf")).toStdString();

    // Page width and height must agree exactly, on 80 mm and on 58 mm paper alike.
    EXPECT_EQ(printtest::pdfPageSize(path("lean.pdf")), printtest::pdfPageSize(path("qt.pdf")));
    // Words in the order the extraction lists them; both files must list them in the same order
    // for the index-wise comparison.
    const auto lean = printtest::pdfWords(path("lean.pdf")), drawn = printtest::pdfWords(path("qt.pdf"));
    // ASSERT rather than EXPECT, so the loop below never indexes past the end of the shorter list.
    ASSERT_EQ(lean.size(), drawn.size());
    for (qsizetype i = 0; i < drawn.size(); ++i) {
      SCOPED_TRACE(drawn[i].text.toStdString());
      EXPECT_EQ(lean[i].text, drawn[i].text);
      // Points; far below a printer's dot (0.35 pt at 203 dpi).
      EXPECT_NEAR(lean[i].xMin, drawn[i].xMin, 0.05);
      EXPECT_NEAR(lean[i].yMin, drawn[i].yMin, 0.05);
      EXPECT_NEAR(lean[i].xMax, drawn[i].xMax, 0.05);
    }
  }
}

// Each render asks fontconfig: a font moved from one font folder to another, as a session with
// other XDG_DATA_DIRS sees it, is found where it is now and gives the same PDF.
TEST_F(RenderCommandTest, EachRenderFindsTheFontWhereItIsNow) {
  // Two font folders named in one private fontconfig file, with its own cache folder inside the
  // test folder, so the machine's fonts and cache play no part.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath("fonts-a") && QDir(m_dir.path()).mkpath("fonts-b"));
  write("fonts.conf", QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><dir>%2</dir>"
                                     "<cachedir>%3</cachedir></fontconfig>\n")
                          .arg(path("fonts-a"), path("fonts-b"), path("fontconfig-cache"))
                          .toUtf8());
  QProcessEnvironment env;
  // FONTCONFIG_FILE makes fontconfig read this file instead of the system configuration.
  env.insert("FONTCONFIG_FILE", path("fonts.conf"));
  // Renders the delivery order with the private font setup and returns the PDF's bytes for a
  // byte-wise comparison.
  const auto renderTo = [&](const QString& out) {
    expectOk(runImpresso({"render", "--order", "delivery.json", "--template", kTemplate, "--out", out},
                         m_dir.path(), env));
    return fileBytes(path(out));
  };
  // The fonts start out in fonts-a only.
  ASSERT_TRUE(QFile::copy(testsupport::kMonoFont, path("fonts-a/mono.ttf")));
  ASSERT_TRUE(QFile::copy(testsupport::kMonoBoldFont, path("fonts-a/mono-bold.ttf")));
  const QByteArray first = renderTo("first.pdf");
  // Must come from the command's own writer, otherwise the test would compare output of the
  // service program rather than the command's font lookup.
  ASSERT_EQ(pdfProducer(path("first.pdf")), "Impresso");

  // Moves both faces to the other configured folder; the old paths no longer exist.
  for (const QString name : {"mono.ttf", "mono-bold.ttf"})
    ASSERT_TRUE(QFile::rename(path("fonts-a/" + name), path("fonts-b/" + name)));
  // Byte-for-byte equality means the second render found the fonts in their new folder. It also
  // requires the PDF to contain nothing that changes from one run to the next.
  EXPECT_EQ(renderTo("moved.pdf"), first);
}

// Without XDG_RUNTIME_DIR (cron, su, ssh without a login session) the command forms say only
// what they have to say: no note of Qt's about the missing folder.
TEST_F(RenderCommandTest, CommandFormsSayNothingOfAMissingRuntimeDir) {
  // Starts from the whole system environment and removes only what the case is about, so
  // everything else a session provides stays as it is.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("XDG_RUNTIME_DIR");
  // With no display variables and no platform override, no display server is reachable.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  // HOME and XDG_CONFIG_HOME point into the test folder, so no real user configuration is read or
  // written.
  env.insert("HOME", m_dir.path());
  env.insert("XDG_CONFIG_HOME", path("config"));
  // A socket path that does not exist, so status and test-print cannot reach a real CUPS server.
  env.insert("CUPS_SERVER", path("no-cups.sock"));
  const QList<QStringList> forms = {
      {"status"},
      {"configure", "--show"},
      {"test-print", "NoSuchQueue"},
      {"render", "--order", "delivery.json", "--template", kTemplate, "--out", "r.png"},
  };
  // Only standard error is inspected. Exit codes are not checked, because status and test-print
  // may fail here with no print server.
  for (const QStringList& args : forms) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    p.start(clitest::kProgram, args);
    // Each form gets up to 60 seconds; a hang fails the test instead of blocking it.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_FALSE(err.contains("XDG_RUNTIME_DIR")) << err.toStdString();
  }
}

// The fonts of a PDF as pdffonts lists them: "name type encoding emb sub uni object ID".
QStringList pdfFontLines(const QString& pdf) {
  return printtest::runOk("pdffonts", {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
}

// The PDF passes qpdf's check and embeds each font as a subset (a tagged name, "emb" and "sub"),
// with text that can be extracted, on either paper.
TEST_F(RenderCommandTest, PdfIsSoundAndEmbedsFontSubsets) {
  // Six capital letters and a plus sign form the subset tag. Either the regular or the bold DejaVu
  // Sans Mono face is allowed, embedded as CID TrueType with Identity-H encoding and "yes" in the
  // emb, sub and uni columns.
  static const QRegularExpression subsetFont(
      QStringLiteral(R"(^[A-Z]{6}\+DejaVuSansMono(-Bold)?\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes\s)"));
  for (const QString paper : {"80", "58"}) {
    SCOPED_TRACE(paper.toStdString());
    const QString out = "r" + paper + ".pdf";
    expectOk(render({"--order", "delivery.json", "--template", kTemplate, "--paper", paper, "--out", out}));
    // qpdf --check prints this sentence only when it finds no structural errors.
    EXPECT_TRUE(printtest::runOk("qpdf", {"--check", path(out)}).contains("No syntax or stream encoding errors"));
    const QStringList fonts = pdfFontLines(path(out));
    // An empty list would make the loop below pass vacuously.
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts) EXPECT_TRUE(subsetFont.match(font).hasMatch()) << font.toStdString();
    // The accented name must come back out of the PDF, so the text is extractable with its
    // accents.
    EXPECT_TRUE(printtest::pdfText(path(out)).contains("Maria Conceição"));
  }
}

// Fonts installed only as a collection (.ttc): the faces fontconfig chose are cut out of it, the
// receipt reads the same, and the PDF holds no whole collection.
TEST_F(RenderCommandTest, FontsOfACollectionAreEmbeddedFaceByFace) {
  // Ends with "--out" so both runs share every option except the output name.
  const QStringList args = {"--order", "delivery.json", "--template", kTemplate, "--out"};
  // The reference PDF, rendered with the default font setup.
  expectOk(render(args + QStringList{"plain.pdf"}));

  ASSERT_TRUE(QDir(m_dir.path()).mkpath("fonts"));
  // Bold first: a reader of face 0 alone would set the whole receipt in bold.
  const QByteArray collection =
      testsupport::fontCollection({testsupport::kMonoBoldFont, testsupport::kMonoFont});
  // The collection is the only font file in the only configured folder, so fontconfig can find the
  // faces nowhere else.
  write("fonts/mono.ttc", collection);
  write("fonts.conf", QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir>"
                                     "</fontconfig>\n")
                          .arg(path("fonts"), path("fontconfig-cache"))
                          .toUtf8());
  QProcessEnvironment env;
  env.insert("FONTCONFIG_FILE", path("fonts.conf"));
  // Renders the same order with only the collection visible to fontconfig.
  expectOk(runImpresso(QStringList{"render"} + args + QStringList{"ttc.pdf"}, m_dir.path(), env));

  // The command's own writer must handle the collection itself rather than handing the receipt on.
  EXPECT_EQ(pdfProducer(path("ttc.pdf")), "Impresso");
  EXPECT_TRUE(printtest::runOk("qpdf", {"--check", path("ttc.pdf")}).contains("No syntax or stream encoding errors"));
  // Equal pdffonts lines mean the same faces, types, encodings and subset flags as the reference,
  // with bold and regular each found in the right place of the collection.
  EXPECT_EQ(pdfFontLines(path("ttc.pdf")), pdfFontLines(path("plain.pdf")));
  // The extracted text is identical, so every line reads the same as with the separate font files.
  EXPECT_EQ(printtest::pdfText(path("ttc.pdf")), printtest::pdfText(path("plain.pdf")));
  // Less than a quarter of the collection's size, which no PDF holding the whole collection could
  // be.
  EXPECT_LT(QFileInfo(path("ttc.pdf")).size(), collection.size() / 4);
}

// A template in a proportional font is laid out by Qt alone: the command hands the receipt to the
// service program, which writes it as if it had been asked itself.
TEST_F(RenderCommandTest, ProportionalFontGoesToTheServiceProgram) {
  // The project template is the starting point; only its font family attribute is changed.
  QFile source(kTemplate);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  // Every monospaced family attribute becomes the proportional DejaVu Sans.
  write("proportional.fr3",
        source.readAll().replace("fontFamily=\"DejaVu Sans Mono\"", "fontFamily=\"DejaVu Sans\""));
  // expectOk also covers the handoff: the command still prints nothing and exits 0.
  expectOk(render({"--order", "delivery.json", "--out", "r.pdf", "--template", path("proportional.fr3")}));
  // A producer starting with "Qt" shows that the service program, not the command's own writer,
  // made the file.
  EXPECT_TRUE(pdfProducer(path("r.pdf")).startsWith("Qt")) << pdfProducer(path("r.pdf")).toStdString();
  EXPECT_TRUE(printtest::pdfText(path("r.pdf")).contains("Maria Conceição"));
}

// The same from the store folder: the service program, given the same arguments, reads the same
// files there.
TEST_F(RenderCommandTest, ProportionalFontInTheStoreFolderGoesToTheServiceProgram) {
  // The store folder is XDG_DATA_HOME joined with "impresso"; the template and the order are
  // placed there.
  const QString store = path("data/impresso");
  ASSERT_TRUE(QDir().mkpath(store));
  QFile source(kTemplate);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  write("data/impresso/comprovante.fr3",
        source.readAll().replace("fontFamily=\"DejaVu Sans Mono\"", "fontFamily=\"DejaVu Sans\""));
  write("data/impresso/order.json", kDeliveryOrder);
  QProcessEnvironment env;
  // Points the data home into the test folder so the store folder is the one just created.
  env.insert("XDG_DATA_HOME", path("data"));
  // No --template is given: with --store-folder, the order name, the output name and the store's
  // comprovante.fr3 are all taken from the store folder, not from the working folder.
  const ProgramRun r =
      runImpresso({"render", "--store-folder", "--order", "order.json", "--out", "r.pdf"}, m_dir.path(), env);
  expectOk(r);
  // The PDF is read from the store folder, which checks that the output path was resolved there as
  // well.
  EXPECT_TRUE(pdfProducer(store + "/r.pdf").startsWith("Qt")) << pdfProducer(store + "/r.pdf").toStdString();
  EXPECT_TRUE(printtest::pdfText(store + "/r.pdf").contains("Maria Conceição"));
}

// One order written three ways: text with exact lines, PDF with its lines, page width and bold
// spans, and PNG with its pixel size and resolution.
TEST_F(RenderCommandTest, DeliveryReceiptAsTextPdfAndImage) {
  // The text export uses CRLF line endings, including after the last line, and keeps empty lines
  // and the 41-dash rules.
  expectOk(render({"--order", "delivery.json", "--out", "r.txt", "--template", kTemplate}));
  EXPECT_EQ(QString::fromUtf8(fileBytes(path("r.txt"))), kDeliveryReceipt.join("\r\n") + "\r\n");

  expectOk(render({"--order", "delivery.json", "--out", "r.pdf", "--template", kTemplate}));
  // The address is longer than the 41 characters of the line and wraps; pdftotext shows one
  // blank where the text has two.
  QStringList pdfExpected = pdfLinesOf(kDeliveryReceipt);
  // ASSERT_GE guards the replace and insert below against a missing line (index -1).
  const qsizetype address = pdfExpected.indexOf("Rua das Acácias, 1250 -  Jardim Paulista - 01452-000");
  ASSERT_GE(address, 0);
  // The wrapped line loses the double blank and the zip code, which moves to the next line.
  pdfExpected.replace(address, "Rua das Acácias, 1250 - Jardim Paulista -");
  pdfExpected.insert(address + 1, "01452-000");
  EXPECT_EQ(printtest::pdfLines(path("r.pdf")), pdfExpected);
  // kPtPerMm converts millimetres to points; 80 mm must match within half a point.
  EXPECT_NEAR(printtest::pdfPageSize(path("r.pdf")).width(), 80 * printtest::kPtPerMm, 0.5);
  // The customer's asterisks print as typed, and nothing of the note is bold; the labels are.
  bool noteSeen = false, labelBold = false;
  // A later span containing the label overwrites labelBold, so the last such span decides.
  for (const auto& span : printtest::pdfSpans(path("r.pdf"))) {
    if (span.text.contains("Não") || span.text.contains("tocar a campainha")) {
      noteSeen = true;
      EXPECT_FALSE(span.bold) << span.text.toStdString();
    }
    if (span.text.contains("Obs geral:")) labelBold = span.bold;
  }
  EXPECT_TRUE(noteSeen);
  EXPECT_TRUE(labelBold);

  expectOk(render({"--order", "delivery.json", "--out", "r.png", "--template", kTemplate}));
  // The PNG gets the same kind of checks as the others: it must load, and its width must match the
  // paper.
  const QImage image(path("r.png"));
  ASSERT_FALSE(image.isNull());
  // 80 / 25.4 × 203 = 639.4 dots, rounded to 639.
  EXPECT_EQ(image.width(), 639);  // 80 mm at 203 dpi
  // The resolution is stored in the image: 203 / 0.0254 = 7992.1, rounded to 7992 dots per metre.
  EXPECT_EQ(image.dotsPerMeterX(), qRound(203 / 0.0254));
  // The strip must be taller than it is wide: a receipt that drew only a few lines would fail
  // here.
  EXPECT_GT(image.height(), image.width());
}

// The 58 mm summary is checked as text, as PDF against the print job's own PDF, and as a PNG
// width.
TEST_F(RenderCommandTest, NarrowTableSummaryIsWhatThePrinterGets) {
  expectOk(render(
      {"--order", "table.json", "--out", "t.txt", "--summary", "--paper", "58", "--template", kTemplate}));
  // The composed receipt marks bold with tags, but the text file must hold the same lines with the
  // tags removed.
  EXPECT_EQ(QString::fromUtf8(fileBytes(path("t.txt"))), withoutMarkup(kTableReceipt.join("\r\n") + "\r\n"));

  // The same options in the "--option=value" form, which must give the same receipt.
  expectOk(
      render({"--order=table.json", "--out=t.pdf", "--summary", "--paper=58", "--template=" + kTemplate}));
  // The print job's own PDF of the same receipt on a 58 mm slot with margin 0.
  QTemporaryDir jobDir;
  // The renderer reads comprovante.fr3 from the current folder, so a copy is put in a temporary
  // folder that is made current below.
  ASSERT_TRUE(QFile::copy(kTemplate, jobDir.filePath("comprovante.fr3")));
  // Remembered so the process's working folder can be restored; later tests and relative paths
  // depend on it.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(jobDir.path());
  // Default settings: nothing is loaded from a settings file.
  impresso::PrintSettings settings;
  const impresso::ReceiptRenderer renderer(settings);
  // Renders the composed receipt text, tags included, exactly as a print job would receive it.
  const impresso::ReceiptDocument document =
      renderer.render(kTableReceipt.join("\r\n") + "\r\n", 58, impresso::PrinterSlot::Totem);
  // Restored right after rendering, before any expectation, so a failing check never leaves the
  // process in the job folder.
  QDir::setCurrent(previous);
  EXPECT_EQ(printtest::pdfLines(path("t.pdf")), printtest::pdfLines(document.file->fileName()));
  // pdfLinesOf drops the empty lines and right-trims, so "Usuário: " becomes "Usuário:" and
  // "WhatsApp: " becomes "WhatsApp:".
  EXPECT_EQ(printtest::pdfLines(path("t.pdf")), pdfLinesOf(kTableReceipt));
  EXPECT_EQ(printtest::pdfPageSize(path("t.pdf")), printtest::pdfPageSize(document.file->fileName()));
  // 58 mm must match within half a point.
  EXPECT_NEAR(printtest::pdfPageSize(path("t.pdf")).width(), 58 * printtest::kPtPerMm, 0.5);

  expectOk(render({"--order", "table.json", "--out", "t.png", "--paper", "58", "--template", kTemplate}));
  // 58 / 25.4 × 203 = 463.5 dots, which rounds to 464.
  EXPECT_EQ(QImage(path("t.png")).width(), 464);  // 58 mm at 203 dpi
}

// The bytes a thermal printer without a driver gets: the same lines as the text output, bold where
// the receipt marks it, no template needed.
TEST_F(RenderCommandTest, EscPosBytesAreTheReceiptsLines) {
  // No template is passed: the ESC/POS output is made without one.
  expectOk(render({"--order", "delivery.json", "--out", "r.bin", "--escpos"}));
  const testsupport::EscPosJob delivery = testsupport::decodeEscPos(fileBytes(path("r.bin")));
  // The decoder's list of problems is shown on failure, so any unexpected byte sequence is
  // reported.
  EXPECT_TRUE(delivery.problems.isEmpty()) << delivery.problems.join('\n').toStdString();
  // No left margin is set in the byte stream.
  EXPECT_EQ(delivery.leftMarginDots, 0);
  QStringList text;
  // The decoded lines without bold marks must equal the text export's lines one for one, empty
  // lines and rules included.
  for (const auto& line : delivery.lines) text << line.text;
  EXPECT_EQ(text, kDeliveryReceipt);
  const QStringList marked = delivery.markedLines();
  // The asterisks arrive as typed and the line has no bold mark at all.
  EXPECT_TRUE(marked.contains("*Não* tocar a campainha")) << marked.join('\n').toStdString();
  // Only the label "Tipo de entrega" is bold, not its value.
  EXPECT_TRUE(marked.contains("<b>Tipo de entrega</b>: Delivery"));

  expectOk(render({"--order=table.json", "--out=t.bin", "--escpos", "--summary", "--paper=58"}));
  // The decoded lines with marks equal the composed summary, tags and all, so every bold span
  // reaches the printer as bold.
  EXPECT_EQ(testsupport::decodeEscPos(fileBytes(path("t.bin"))).markedLines(), kTableReceipt);
}

// Text and ESC/POS start no GUI platform and read no font configuration: with a platform that does
// not exist and no fontconfig file, each gives the same file as with both, and nothing is said.
TEST_F(RenderCommandTest, TextAndEscPosNeedNoPlatformNorFonts) {
  // Starts from an empty environment holding only a platform name and a fontconfig path that do
  // not exist.
  QProcessEnvironment bare;
  bare.insert("QT_QPA_PLATFORM", "nonexistent");
  bare.insert("FONTCONFIG_FILE", "/nonexistent");
  // Shared by the two table cases: the 58 mm summary.
  const QStringList summary58 = {"--summary", "--paper", "58"};
  const struct {
    QString out;
    QStringList options;
  } cases[] = {
      {"d.txt", {"--template", kTemplate}},
      {"t.txt", QStringList{"--template", kTemplate} + summary58},
      {"d.bin", {"--escpos"}},
      {"t.bin", QStringList{"--escpos"} + summary58},
  };
  // Each case renders twice, with the default environment and then the bare one, and the two files
  // must be byte-identical.
  for (const auto& c : cases) {
    // A name starting with 'd' selects the delivery order; any other selects the table order.
    const QString order = c.out.startsWith('d') ? "delivery.json" : "table.json";
    expectOk(render(QStringList{"--order", order, "--out", c.out} + c.options));
    const ProgramRun r = runImpresso(
        QStringList{"render", "--order", order, "--out", "bare-" + c.out} + c.options, m_dir.path(), bare);
    // In the bare environment the run must still succeed, exit 0 and print nothing.
    expectOk(r);
    EXPECT_EQ(fileBytes(path("bare-" + c.out)), fileBytes(path(c.out))) << c.out.toStdString();
  }
  // The bare outputs are also checked against the expected receipts, so both runs cannot be wrong
  // in the same way.
  EXPECT_EQ(QString::fromUtf8(fileBytes(path("bare-d.txt"))), kDeliveryReceipt.join("\r\n") + "\r\n");
  EXPECT_EQ(QString::fromUtf8(fileBytes(path("bare-t.txt"))),
            withoutMarkup(kTableReceipt.join("\r\n") + "\r\n"));
}

TEST_F(RenderCommandTest, HostileTextRendersLiterally) {
  // A store name of 100,000 characters.
  const QByteArray longName(100000, 'x');
  // The customer name holds two control characters (a NUL and an escape) followed by plain text.
  // The code is a boolean, and the total is a numeric string near the top of the double range.
  write("hostile.json",
        "{\"order_data\": {\"customer_name\": \"\\u0000\\u001b[31m\"}, \"delivery_type\": 1, "
        "\"name\": \"" +
            longName + "\", \"code\": true, \"price_total\": \"1e308\"}");
  // All of this must still render without error or output.
  expectOk(render({"--order", "hostile.json", "--out", "h.txt", "--template", kTemplate}));
  const QString text = QString::fromUtf8(fileBytes(path("h.txt")));
  // The boolean code prints as "1" on the first line.
  EXPECT_TRUE(text.startsWith("1\r\n")) << text.left(20).toStdString();
  // The customer's control characters print as one blank; the store's long name as it stands.
  EXPECT_TRUE(text.contains(QStringLiteral("Nome:  [31m\r\n"))) << text.left(200).toStdString();
  // The whole 100,000-character name appears in the text, not cut or wrapped.
  EXPECT_TRUE(text.contains(QString::fromLatin1(longName)));
  // The PNG renderer must also accept the same input without error.
  expectOk(render({"--order", "hostile.json", "--out", "h.png", "--template", kTemplate}));
}

TEST_F(RenderCommandTest, TemplateOfTheCurrentFolderComesFirst) {
  // The project template with only its title attribute changed, so the PDF's Title shows which
  // template was used.
  QByteArray local = fileBytes(kTemplate);
  local.replace("title=\"Comprovante\"", "title=\"Modelo da loja\"");
  // Placed in the working folder under the name looked up when --template is absent.
  write("comprovante.fr3", local);
  // With no --template option, the copy in the current folder is chosen.
  expectOk(render({"--order", "delivery.json", "--out", "r.pdf"}));
  EXPECT_TRUE(
      printtest::runOk("pdfinfo", {path("r.pdf")}).contains(QRegularExpression("Title:\\s+Modelo da loja")));

  // Without the local copy, lookup goes on to the installation's data folder.
  QFile::remove(path("comprovante.fr3"));
  // The failure below can only be seen when no installation exists, since an installed template
  // would let the render succeed.
  if (QFileInfo::exists(impresso::build::kInstallDataDir)) GTEST_SKIP() << "an installation is present";
  const ProgramRun r = render({"--order", "delivery.json", "--out", "r2.pdf"});
  // A missing template is a failure (exit 1), not a usage error.
  EXPECT_EQ(r.exitCode, 1);
  // The message gives the full installed path that was tried.
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("%1/templates/comprovante.fr3").arg(impresso::build::kInstallDataDir)))
      << r.err.toStdString();
}

}  // namespace
