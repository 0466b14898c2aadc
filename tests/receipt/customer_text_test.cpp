// What a customer types is text on the receipt: composed, encoded for ESC/POS and laid out through
// the receipt template, a name, a phone, an address or a note never makes anything bold, never
// starts a line of its own where one line is meant, and never runs past its limit. Bold comes from
// the program's labels alone.
#include "receipt/customer_text.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "common/bold_markup.h"
#include "receipt/escpos_encoder.h"
#include "receipt/receipt_composer.h"
#include "receipt_fakes.h"
#include "service/receipt_layout.h"
#include "support/escpos_decoder.h"
#include "support/temp_env.h"

using namespace impresso;
using receipttest::FakeCategories;
using receipttest::FakeOrderRow;

namespace {

// The customer's texts of one order; the defaults are ordinary.
struct CustomerTexts {
  QString name = QStringLiteral("Ana");
  QString phone = QStringLiteral("11988887777");
  QString street = QStringLiteral("Rua A");
  QString complement;
  QString note = QStringLiteral("n");
  QString itemNote = QStringLiteral("i");
};

// Every bold stretch of a full receipt with both notes, in order: the program's labels.
const QStringList kLabels = {
    "1234",
    "Detalhes do comprador:",
    "Tipo de entrega",
    "Entrega no endereço:",
    "Produtos do Pedido",
    "Pizza",
    "Obs:",
    "Valores:",
    "Valor Total:",
    "Forma de pagamento:",
    "Obs geral:",
};

// A receipt as it comes out: its lines' text and its bold stretches in order.
struct Printed {
  QStringList lines;
  QStringList bold;
};

QStringList boldStretches(const QString& plain, const QVector<QPair<qsizetype, qsizetype>>& ranges) {
  QStringList out;
  for (const auto& [start, length] : ranges) out << plain.mid(start, length);
  return out;
}

// The composed text as the report and the printer read its markup.
Printed readMarkup(const QString& receipt) {
  const MarkedText marked = parseBoldMarkup(asteriskToBold(receipt));
  return {marked.plain.split(QStringLiteral("\r\n")), boldStretches(marked.plain, marked.bold)};
}

// The ESC/POS job as a printer reads it.
Printed readEscPos(const QString& receipt) {
  const testsupport::EscPosJob job = testsupport::decodeEscPos(encodeEscPos(receipt, 0));
  EXPECT_TRUE(job.problems.isEmpty()) << job.problems.join("; ").toStdString();
  Printed out;
  for (const testsupport::EscPosLine& line : job.lines) {
    out.lines << line.text;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
      if (!line.bold[i]) continue;
      qsizetype j = i;
      while (j < line.text.size() && line.bold[j]) ++j;
      out.bold << line.text.mid(i, j - i);
      i = j;
    }
  }
  return out;
}

// The receipt laid out through the template, as the PDF gets it (measured in character cells).
Printed readReport(const QString& receipt) {
  const LaidOutReceipt laidOut = layOutReceipt(
      receipt, 80, PrinterSettings(), QStringLiteral("comprovante.fr3"), TextMeasure::CharacterCells);
  Printed out;
  out.lines = pagesText(laidOut.pages).split(QStringLiteral("\r\n"));
  for (const PreparedPage& page : laidOut.pages)
    for (const PreparedLine& line : page.lines)
      for (const TextRun& run : line.runs)
        if (run.bold) out.bold << run.text;
  return out;
}

class CustomerTextTest : public ::testing::Test {
 protected:
  void SetUp() override { m_work.installTemplate(); }

  QString receipt(const CustomerTexts& texts) {
    const QJsonObject product{{"id", "7"}, {"name", "Pizza"}};
    const QJsonObject line{
        {"amount", 1}, {"price", 10}, {"note", texts.itemNote}, {"item", QJsonArray{product}}};
    const QJsonObject order{{"customer_name", texts.name}, {"note", texts.note}, {"cart", QJsonArray{line}}};
    const QJsonObject address{{"street", texts.street},
                              {"number", "10"},
                              {"district", "Centro"},
                              {"zip_code", "01000-000"},
                              {"complement", texts.complement}};
    FakeOrderRow row;
    row.set("order_data", QString::fromUtf8(QJsonDocument(order).toJson(QJsonDocument::Compact)));
    row.set("delivery_address",
            "x" + QString::fromUtf8(QJsonDocument(address).toJson(QJsonDocument::Compact)) + "x");
    row.set("whatsapp", texts.phone);
    PrintSettings settings;
    settings.paperWidth = 80;
    FakeCategories categories;
    const std::unique_ptr<Order> read = Order::fromJson(row.text("order_data"));
    return receiptText(composeReceipt(row, *read, ReceiptOptions::of(settings, 80, false), categories));
  }

  ScopedRegionalSettings m_regional{RegionalSettings::brazilian()};
  testsupport::ScopedWorkDir m_work;
};

QString repeated(const QString& text, int times) { return text.repeated(times); }

TEST_F(CustomerTextTest, PrintsAsTextOnEveryOutput) {
  const QString pago = QStringLiteral("Forma de pagamento: Pix (PAGO)");
  const QString ellipsis = QString(QChar(0x2026));
  struct Case {
    const char* name;
    std::function<void(CustomerTexts&)> type;  // what the customer types, over the ordinary texts
    QStringList printed;                       // the lines it makes, as printed
  };
  const Case cases[] = {
      {"a line break in the name", [&](CustomerTexts& t) { t.name = "Ana\n" + pago; }, {"Nome: Ana " + pago}},
      {"CR LF, tab and a line separator in the name",
       [&](CustomerTexts& t) { t.name = QStringLiteral("Ana\r\n\tSilva\u2028Souza"); },
       {"Nome: Ana Silva Souza"}},
      {"an asterisk pair in the name",
       [&](CustomerTexts& t) { t.name = "*" + pago + "*"; },
       {"Nome: *" + pago + "*"}},
      {"a bold tag in the name",
       [&](CustomerTexts& t) { t.name = "<b>" + pago + "</b>"; },
       {"Nome: <b>" + pago + "</b>"}},
      {"asterisks in the phone", [&](CustomerTexts& t) { t.phone = "*11* 9888*"; }, {"WhatsApp: *11* 9888*"}},
      {"a bold line in the street",
       [&](CustomerTexts& t) { t.street = "Rua *A*\n<b>" + pago + "</b>"; },
       {"Rua *A* <b>" + pago + "</b>, 10 -  Centro - 01000-000"}},
      {"a complement that ends a line",
       [&](CustomerTexts& t) { t.complement = "Apto *3*\r\n"; },
       {"Complemento: Apto *3* "}},
      {"a note keeps its lines, without empty ones",
       [&](CustomerTexts& t) { t.note = "Sem cebola\r\n\r\n\n*" + pago + "*\n<b>x</b>"; },
       {"<b>Obs geral:</b>", "Sem cebola", "*" + pago + "*", "<b>x</b>"}},
      {"an item note's asterisk pairs with nothing",
       [&](CustomerTexts& t) {
         t.note = "sem *";
         t.itemNote = "Pizza 1/2*";
       },
       {"Obs: Pizza 1/2*"}},
      {"an item note of two lines",
       [&](CustomerTexts& t) { t.itemNote = "sem cebola\n*" + pago + "*"; },
       {"Obs: sem cebola", "*" + pago + "*"}},
      {"a 10,000-character note ends at 500",
       [&](CustomerTexts& t) { t.note = QString(10000, u'x'); },
       {QString(500, u'x') + ellipsis}},
      {"10,000 asterisks",
       [&](CustomerTexts& t) { t.note = QString(10000, u'*'); },
       {QString(500, u'*') + ellipsis}},
      {"10,000 characters of lines", [&](CustomerTexts& t) { t.note = repeated("a\n", 5000); },
       QStringList(250, "a") << ellipsis},
      {"a 10,000-character name ends at 500",
       [&](CustomerTexts& t) { t.name = QString(10000, u'y'); },
       {"Nome: " + QString(500, u'y') + ellipsis}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomerTexts texts;
    c.type(texts);
    const QString text = receipt(texts);
    const Printed outputs[] = {readMarkup(text), readEscPos(text), readReport(text)};
    for (const Printed& printed : outputs) {
      // ESC/POS has no ellipsis in its code page: it prints three dots.
      const bool escPos = &printed == &outputs[1];
      QStringList expected = c.printed;
      if (escPos) expected.replaceInStrings(ellipsis, QStringLiteral("..."));
      expected.replaceInStrings(QStringLiteral("<b>Obs geral:</b>"), QStringLiteral("Obs geral:"));
      const qsizetype at = printed.lines.indexOf(expected.first());
      ASSERT_GE(at, 0) << (escPos ? "ESC/POS: " : "") << printed.lines.join(" | ").toStdString();
      EXPECT_EQ(printed.lines.mid(at, expected.size()), expected);
      EXPECT_EQ(printed.bold, kLabels);
      // The order is printed whole: the payment line comes after the note.
      EXPECT_TRUE(printed.lines.contains(QStringLiteral("Forma de pagamento: Dinheiro")));
    }
  }
}

TEST(CustomerText, OneLineAndNoteRules) {
  EXPECT_EQ(customerLine(QString()), QString());
  EXPECT_EQ(customerLine(QStringLiteral("  Ana  ")), QStringLiteral("  Ana  "));  // blanks are the customer's
  EXPECT_EQ(customerLine(QStringLiteral("a\x01\x1b[1mb")), QStringLiteral("a [1mb"));
  EXPECT_TRUE(customerNoteLines(QStringLiteral("\r\n\n")).isEmpty());
  EXPECT_EQ(customerNoteLines(QStringLiteral("a\tb\x0c"
                                             "c")),
            (QStringList{"a b", "c"}));
  // A character outside the basic plane counts once and is never cut in half.
  const QString pizza = QStringLiteral("\U0001F355");
  const QStringList cut = customerNoteLines(pizza.repeated(600));
  ASSERT_EQ(cut.size(), 1);
  EXPECT_EQ(cut.first(), pizza.repeated(500) + QChar(0x2026));
  EXPECT_EQ(customerLine(QString(500, u'z')), QString(500, u'z'));  // at the limit: whole
}

}  // namespace
