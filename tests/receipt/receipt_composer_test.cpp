// The receipt text: header, delivery, products title, values blocks and the text handed on.
#include "receipt/receipt_composer.h"

#include <gtest/gtest.h>

#include "common/bold_markup.h"
#include "common/error.h"
#include "receipt_fakes.h"

using namespace impresso;
using receipttest::dashes;
using receipttest::FakeCategories;
using receipttest::FakeOrderRow;

namespace {

// One cart line: Pizza Grande, size Grande, 2x Bacon (3.00) and 1x Cheddar (0), category 4.
const char* const kPizzaOrder = R"({"customer_name":"Ana","cart":[{"amount":1,"price":45,"note":"sem cebola",
  "item":[{"id":"7","name":"Pizza Grande"}],"size":[{"id":"1","item_id":"7","name":"Grande"}],
  "additionals":[{"id":"15","name":"Bacon","price":3.00,"additional_category_id":"4"},
                 {"id":"16","name":"Cheddar","price":"0","additional_category_id":"4"}],
  "additionalsAmount":["15_2","16_1"]}]})";

// Width 80 and one additional per line, with category 4 named "Extras". The row's other columns
// come from FakeOrderRow, and the expected lines below are written against them.
class ReceiptComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.paperWidth = 80;
    m_settings.additionalsLayout = AdditionalsLayout::OnePerLine;
    m_categories.additionalCategories.insert("4", "Extras");
    m_row.set("order_data", QString::fromUtf8(kPizzaOrder));
  }

  // As the dispatch cycle composes: the row's order read first.
  QStringList compose(bool summary = false) {
    // The order is parsed from the row on every call, so setOrder takes effect on the next
    // compose.
    const std::unique_ptr<Order> order = Order::fromJson(m_row.text("order_data"));
    // The print settings' width and the cycle's width go in separately. The separator test varies
    // them apart.
    return composeReceipt(m_row, *order, ReceiptOptions::of(m_settings, m_paperWidth, summary), m_categories);
  }
  void setOrder(const QString& json) { m_row.set("order_data", json); }

  ScopedRegionalSettings m_regional{RegionalSettings::brazilian()};
  FakeOrderRow m_row;
  FakeCategories m_categories;
  PrintSettings m_settings;
  int m_paperWidth = 80;
};

// The lines after the buyer's details up to the empty line before the products title.
QStringList deliveryBlock(const QStringList& l) {
  // The +4 skips the header, the Nome and WhatsApp lines and their separator. The -1 stops before
  // the empty line that precedes the products title.
  const qsizetype start = l.indexOf("<b>Detalhes do comprador:</b>") + 4;
  const qsizetype end = l.indexOf("<b>Produtos do Pedido</b>") - 1;
  return l.mid(start, end - start);
}

QStringList valuesBlock(const QStringList& l) {
  const qsizetype start = l.indexOf("<b>Valores:</b>");
  // The summary has no values block, which gives an empty list.
  return start < 0 ? QStringList() : l.mid(start);
}

QStringList buyerLines(const QStringList& l) {
  return l.mid(l.indexOf("<b>Detalhes do comprador:</b>") + 1, 2);
}

// Sub Total and Taxa come from the row's price columns, not the cart's 45. Change is 100 - 55 =
// 45.
TEST_F(ReceiptComposerTest, FullDeliveryReceiptWithChange) {
  m_row.set("price_exchanged", 100.0);
  const QString d = dashes(41);
  const QStringList expected = {
      "<b>1234</b>",
      "Loja Exemplo",
      d,
      "Data: 05/01/2025 às 19:07",
      "<b>Detalhes do comprador:</b>",
      "Nome: Ana",
      "WhatsApp: 11988887777",
      d,
      "<b>Tipo de entrega</b>: Delivery",
      d,
      "<b>Entrega no endereço:</b>",
      "Rua A, 10 -  Centro - 01000-000",
      d,
      "",
      "<b>Produtos do Pedido</b>",
      d,
      "<b>Pizza Grande</b>",
      "Qtd. 1x, Valor: R$ 45,00",
      "Tamanho: Grande",
      "",
      "<b>Extras</b>",
      "2x Bacon R$3,00",
      "1x Cheddar",
      "",
      "<b>Obs:</b> sem cebola",
      d,
      "<b>Valores:</b>",
      "Sub Total: 50,00",
      "Taxa de entrega: 5,00",
      "<b>Valor Total:</b> 55,00",
      "Troco Para: 100,00",
      "Valor Troco: 45,00",
      d,
      "<b>Forma de pagamento:</b> Dinheiro",
  };
  const QStringList lines = compose();
  EXPECT_EQ(lines, expected);
  // receiptText joins with CR LF and ends the last line with one too.
  EXPECT_EQ(receiptText(lines), expected.join("\r\n") + "\r\n");
}

TEST_F(ReceiptComposerTest, TextHandedOnEndsEveryLineWithCrLf) {
  EXPECT_EQ(receiptText({}), "");
  EXPECT_EQ(receiptText({""}), "\r\n");
  // An LF inside a line is passed on as it is.
  EXPECT_EQ(receiptText({"a", "", "b\nc"}), "a\r\n\r\nb\nc\r\n");
}

// Only 58 gives 31 dashes. 80, 0 and 76 all give 41.
TEST_F(ReceiptComposerTest, SeparatorsFollowTheirOwnPaperWidthSource) {
  // Print settings width: header, delivery and values blocks. Cycle width: products title, cart
  // lines and the summary note.
  struct Case {
    int settings, cycle, h, p;
  };
  const Case cases[] = {{58, 58, 31, 31}, {80, 80, 41, 41}, {0, 0, 41, 41}, {76, 76, 41, 41},
                        {58, 80, 31, 41}, {80, 58, 41, 31}, {0, 58, 41, 31}};
  // A general note adds the note's separators to both the full receipt and the summary.
  setOrder(QString::fromUtf8(kPizzaOrder)
               .replace("\"customer_name\"", "\"note\":\"tocar a campainha\",\"customer_name\""));
  for (const auto& c : cases) {
    m_settings.paperWidth = c.settings;
    m_paperWidth = c.cycle;
    auto dashLengths = [](const QStringList& l) {
      QList<qsizetype> out;
      for (const QString& s : l)
        if (!s.isEmpty() && s.count('-') == s.size()) out << s.size();
      return out;
    };
    // The full receipt has four header-width separators (header, buyer, delivery type, address),
    // then two at cycle width (products title, after the cart). Three more follow at header width:
    // after the total, and two around the note.
    EXPECT_EQ(dashLengths(compose(false)), (QList<qsizetype>{c.h, c.h, c.h, c.h, c.p, c.p, c.h, c.h, c.h}))
        << c.settings << "/" << c.cycle;
    // The summary has the header and buyer separators, then four at cycle width: two for the
    // products and two around the note.
    EXPECT_EQ(dashLengths(compose(true)), (QList<qsizetype>{c.h, c.h, c.p, c.p, c.p, c.p}))
        << c.settings << "/" << c.cycle;
  }
  EXPECT_EQ(ReceiptComposer::separator(58), dashes(31));
  // A negative width falls back to 41, like any width other than 58.
  EXPECT_EQ(ReceiptComposer::separator(-1), dashes(41));
}

// delivery_type 1 is a pick-up: one line with no separator, then the empty line and the products
// title.
TEST_F(ReceiptComposerTest, PickupHasOneLineAndNoSeparator) {
  m_row.set("delivery_type", 1);
  const QStringList l = compose();
  EXPECT_EQ(deliveryBlock(l), QStringList{"<b>Tipo de entrega</b>: Retira no local"});
  const qsizetype at = l.indexOf("<b>Tipo de entrega</b>: Retira no local");
  EXPECT_EQ(l.mid(at + 1, 2), (QStringList{"", "<b>Produtos do Pedido</b>"}));
}

TEST_F(ReceiptComposerTest, DeliveryAddressVariants) {
  const QString d = dashes(41);
  const QStringList head = {"<b>Tipo de entrega</b>: Delivery", d, "<b>Entrega no endereço:</b>"};
  struct Case {
    QVariant deliveryType;
    QVariant address;
    QStringList lines;
  };
  // Type 0 and NULL are deliveries. An address that is empty, NULL or only blanks prints the
  // starred literal. The JSON arrives with one extra character at each end. Reference prints
  // before complement.
  const Case cases[] = {
      // no address
      {0, "", {"<b>**Dados nao localizados**</b>"}},
      {0, QVariant(), {"<b>**Dados nao localizados**</b>"}},
      {0, " \t\r\n ", {"<b>**Dados nao localizados**</b>"}},
      // NULL delivery type is a delivery
      {QVariant(), "", {"<b>**Dados nao localizados**</b>"}},
      // reference and complement, each alone and both
      {0,
       R"(x{"street":"R","number":"1","district":"B","zip_code":"Z","reference":"Perto da praça"}x)",
       {"R, 1 -  B - Z", "Referência: Perto da praça"}},
      {0,
       R"(x{"street":"R","number":"1","district":"B","zip_code":"Z","complement":"Apto 3"}x)",
       {"R, 1 -  B - Z", "Complemento: Apto 3"}},
      {0,
       R"(x{"street":"R","number":"1","district":"B","zip_code":"Z","complement":"Apto 3","reference":"Praça"}x)",
       {"R, 1 -  B - Z", "Referência: Praça", "Complemento: Apto 3"}},
      // empty fields keep their places; the city is not printed
      {0, R"(x{"street":"Rua Só","city":"Cidade"}x)", {"Rua Só,  -   - "}},
      // the customer's values go in as text, each on the one line
      {0, R"(x{"street":"<b>*Rua*</b>","number":"1\n2"}x)", {literalText(u"<b>*Rua*</b>, 1 2 -   - ")}},
  };
  for (const auto& c : cases) {
    // set returns the row, so both columns change before composing.
    m_row.set("delivery_type", c.deliveryType).set("delivery_address", c.address);
    EXPECT_EQ(deliveryBlock(compose()), head + c.lines + QStringList{d})
        << c.address.toString().toStdString();
  }
}

TEST_F(ReceiptComposerTest, BadAddressFailsTheReceipt) {
  // Without the two extra characters the composer's parse fails, and the Error carries the JSON
  // reader's own message.
  m_row.set("delivery_address", "{\"street\":\"sem as duas pontas\"}");
  try {
    compose();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "The input value is not a valid Object");
  }
  // A pick-up order does not read the address.
  m_row.set("delivery_type", 1);
  // Pick-up skips the address entirely, so the same bad value throws nothing.
  EXPECT_NO_THROW(compose());
}

TEST_F(ReceiptComposerTest, BuyerIsTheCustomerNameOrTheRegisteredClient) {
  EXPECT_EQ(buyerLines(compose()), (QStringList{"Nome: Ana", "WhatsApp: 11988887777"}));
  // An empty customer_name switches to the registered client's username2 and whatsapp2. NULL
  // values there print as empty.
  setOrder(R"({"customer_name":""})");
  EXPECT_EQ(buyerLines(compose()), (QStringList{"Usuário: cliente", "WhatsApp: 11911112222"}));
  setOrder("{}");
  m_row.setNull("username2").setNull("whatsapp2");
  EXPECT_EQ(buyerLines(compose()), (QStringList{"Usuário: ", "WhatsApp: "}));
  // a blank name is a name
  setOrder(R"({"customer_name":" "})");
  // A name of only blanks still counts as a name and keeps the order's WhatsApp.
  EXPECT_EQ(buyerLines(compose()), (QStringList{"Nome:  ", "WhatsApp: 11988887777"}));
}

TEST_F(ReceiptComposerTest, HeaderWithScheduleAndNullDates) {
  // Schedule flag 1 adds the scheduled date, with an empty line on each side.
  m_row.set("is_schedule_order", 1).set("datetime_schedule_order", QDateTime(QDate(2025, 1, 6), QTime(8, 5)));
  const QStringList l = compose();
  EXPECT_EQ(l.mid(0, 9), (QStringList{"<b>1234</b>", "Loja Exemplo", dashes(41), "Data: 05/01/2025 às 19:07",
                                      "", "<b>Agendado para o dia:</b> 06/01/2025 às 08:05", "",
                                      "<b>Detalhes do comprador:</b>", "Nome: Ana"}));
  // NULL dates print 30/12/1899 às 00:00. A NULL code leaves an empty bold pair, and a NULL name
  // leaves an empty line.
  m_row.setNull("date_created").setNull("datetime_schedule_order").setNull("code").setNull("name");
  const QStringList n = compose();
  EXPECT_EQ(n.mid(0, 6), (QStringList{"<b></b>", "", dashes(41), "Data: 30/12/1899 às 00:00", "",
                                      "<b>Agendado para o dia:</b> 30/12/1899 às 00:00"}));
  // Only flag value 1 schedules: with 2 the buyer header follows the date at once.
  m_row.set("is_schedule_order", 2);
  EXPECT_EQ(compose().at(4), "<b>Detalhes do comprador:</b>");
}

TEST_F(ReceiptComposerTest, ValuesBlockCases) {
  const QString d = dashes(41);
  struct Case {
    const char* name;
    QString order;
    QVariant exchanged, payment;
    QStringList expected;
  };
  const QString pay = "<b>Forma de pagamento:</b> ";
  const QStringList base = {"<b>Valores:</b>", "Sub Total: 50,00", "Taxa de entrega: 5,00",
                            "<b>Valor Total:</b> 55,00"};
  // Methods 0 and NULL print Dinheiro, 1 Cartão, 2 Pix. Any other value drops the payment line but
  // keeps its separator. Change prints only for a positive amount, even one below the total (50 -
  // 55 = -5). A discount prints only above zero, between Sub Total and Taxa.
  const Case cases[] = {
      {"cash, no change", "{}", 0.0, 0, base + QStringList{d, pay + "Dinheiro"}},
      {"NULL change and NULL method", "{}", QVariant(), QVariant(), base + QStringList{d, pay + "Dinheiro"}},
      {"card", "{}", 0.0, 1, base + QStringList{d, pay + "Cartão"}},
      {"pix", "{}", 0.0, 2, base + QStringList{d, pay + "Pix"}},
      {"unknown method", "{}", 0.0, 3, base + QStringList{d}},
      {"negative method", "{}", 0.0, -1, base + QStringList{d}},
      {"change", "{}", 100.0, 0,
       base + QStringList{"Troco Para: 100,00", "Valor Troco: 45,00", d, pay + "Dinheiro"}},
      {"change below the total", "{}", 50.0, 0,
       base + QStringList{"Troco Para: 50,00", "Valor Troco: -5,00", d, pay + "Dinheiro"}},
      {"negative change amount", "{}", -10.0, 0, base + QStringList{d, pay + "Dinheiro"}},
      {"discount", R"({"priceDiscount":2.5})", 0.0, 2,
       QStringList{base[0], base[1], "Desconto: 2,50", base[2], base[3], d, pay + "Pix"}},
      {"zero discount", R"({"priceDiscount":0})", 0.0, 2, base + QStringList{d, pay + "Pix"}},
      {"negative discount", R"({"priceDiscount":-3})", 0.0, 2, base + QStringList{d, pay + "Pix"}},
      {"note", R"({"note":"Entregar *rápido* <b>"})", 0.0, 3,
       base + QStringList{d, d, "<b>Obs geral:</b>", literalText(u"Entregar *rápido* <b>"), d}},
      {"note of line breaks only", R"({"note":"\r\n"})", 0.0, 3, base + QStringList{d}},
  };
  for (const auto& c : cases) {
    setOrder(c.order);
    m_row.set("price_exchanged", c.exchanged).set("payment_method", c.payment);
    EXPECT_EQ(valuesBlock(compose()), c.expected) << c.name;
  }
}

// NULL prices print as 0,00, and thousands take a dot.
TEST_F(ReceiptComposerTest, NullAndLargePrices) {
  setOrder("{}");
  m_row.setNull("price_order").setNull("price_delivery").setNull("price_total");
  EXPECT_EQ(valuesBlock(compose()).mid(1, 3),
            (QStringList{"Sub Total: 0,00", "Taxa de entrega: 0,00", "<b>Valor Total:</b> 0,00"}));
  m_row.set("price_order", 1234.5).set("price_delivery", 0.1).set("price_total", 1234.6);
  EXPECT_EQ(valuesBlock(compose()).mid(1, 3),
            (QStringList{"Sub Total: 1.234,50", "Taxa de entrega: 0,10", "<b>Valor Total:</b> 1.234,60"}));
}

// The summary drops the delivery type, the values block and every price. The +2 skips the WhatsApp
// line and its separator.
TEST_F(ReceiptComposerTest, SummaryLeavesOutDeliveryValuesAndPrices) {
  const QString d = dashes(41);
  const QStringList products = {"",         "<b>Produtos do Pedido</b>",
                                d,          "<b>Pizza Grande</b>",
                                "Qtd. 1x",  "Tamanho: Grande",
                                "",         "<b>Extras</b>",
                                "2x Bacon", "1x Cheddar",
                                "",         "<b>Obs:</b> sem cebola",
                                d};
  QStringList l = compose(true);
  EXPECT_EQ(l.mid(l.indexOf("WhatsApp: 11988887777") + 2), products);
  EXPECT_FALSE(l.join("\n").contains("Tipo de entrega"));

  setOrder(QString::fromUtf8(kPizzaOrder)
               .replace("\"customer_name\"", "\"note\":\"sem talheres\",\"customer_name\""));
  l = compose(true);
  // A general note in the summary follows the products inside its own pair of separators.
  EXPECT_EQ(l.mid(l.indexOf("WhatsApp: 11988887777") + 2),
            products + QStringList({d, "<b>Obs geral:</b>", "sem talheres", d}));
}

TEST_F(ReceiptComposerTest, OrderWithoutCart) {
  const QString d = dashes(41);
  // A missing, null or empty cart leaves only the title and its separator. The full receipt goes
  // straight on to the values block, and the summary ends there.
  for (const char* order : {"{}", R"({"cart":null})", R"({"cart":[]})"}) {
    setOrder(order);
    QStringList l = compose();
    qsizetype at = l.indexOf("<b>Produtos do Pedido</b>");
    EXPECT_EQ(l.mid(at, 3), (QStringList{"<b>Produtos do Pedido</b>", d, "<b>Valores:</b>"})) << order;
    l = compose(true);
    at = l.indexOf("<b>Produtos do Pedido</b>");
    EXPECT_EQ(l.mid(at), (QStringList{"<b>Produtos do Pedido</b>", d})) << order;
  }
}

TEST_F(ReceiptComposerTest, CategoryLookupFailurePropagates) {
  // The fake's failure is not caught by the composer: the Error reaches the caller.
  m_categories.fail = true;
  EXPECT_THROW(compose(), Error);
}

TEST_F(ReceiptComposerTest, UsesTheRegionalSettingsInForce) {
  // The four strings act as date separator, time separator, decimal point and thousands separator,
  // judging by the expected lines. This inner scope overrides the fixture's Brazilian settings.
  ScopedRegionalSettings us({"-", ".", ".", ","});
  m_row.set("price_order", 1234.5);
  const QStringList l = compose();
  EXPECT_EQ(l.at(3), "Data: 05-01-2025 às 19.07");
  EXPECT_TRUE(l.contains("Sub Total: 1,234.50"));
  // The cart price follows the same decimal point as the values block.
  EXPECT_TRUE(l.contains("Qtd. 1x, Valor: R$ 45.00"));
}

}  // namespace
