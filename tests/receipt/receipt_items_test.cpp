// The products section: products, sizes, additionals and options in the three layouts.
#include <gtest/gtest.h>

#include "common/bold_markup.h"
#include "common/error.h"
#include "receipt/receipt_composer.h"
#include "receipt_fakes.h"

using namespace impresso;
using receipttest::dashes;
using receipttest::FakeCategories;
using receipttest::FakeOrderRow;

namespace {

// Both category fields get the same id so one helper serves additionals and options alike. The
// price stays a string, and the composer decides from its text whether a price prints at all (see
// PricedAndUnpricedForms).
Additional choice(const QString& id, const QString& name, const QString& price, const QString& category,
                  const QString& description = {}) {
  Additional a;
  a.id = id;
  a.name = name;
  a.price = price;
  a.additionalCategoryId = category;
  a.categoryId = category;
  a.description = description;
  return a;
}

Product product(const QString& id, const QString& name) {
  Product i;
  i.id = id;
  i.name = name;
  return i;
}

// A size prints under the product whose id equals itemId exactly. In ProductsSizesAndQuantities,
// "07", "8 " and "ABC" match no product.
ProductSize size(const QString& itemId, const QString& name) {
  ProductSize s;
  s.itemId = itemId;
  s.name = name;
  return s;
}

// A cart line with one product and no choices.
CartLine cartLine(double amount = 1, double price = 45, const QString& note = {}) {
  CartLine c;
  c.amount = amount;
  c.price = price;
  c.note = note;
  // Product id "7" is the one pizzaExample's size "Grande" points at.
  c.products.push_back(product("7", "Pizza Grande"));
  return c;
}

class ReceiptItemsTest : public ::testing::Test {
 protected:
  // Id "4" names a category in both lookups, "Extras" among additionals and "Bordas" among product
  // categories, so the printed header shows which lookup a group used.
  void SetUp() override {
    m_settings.additionalsLayout = AdditionalsLayout::OnePerLine;
    m_settings.paperWidth = 80;
    m_categories.additionalCategories.insert("4", "Extras");
    m_categories.additionalCategories.insert("5", "Molhos");
    m_categories.categories.insert("4", "Bordas");
    m_categories.categories.insert("9", "Massas");
  }

  // The products section alone.
  QStringList products(const Order& order, bool summary = false, int width = 80) {
    // A new composer for each call picks up settings a test changed since the last call. The one
    // m_categories is kept, so its calls list grows across calls within a test.
    return ReceiptComposer(ReceiptOptions::of(m_settings, width, summary), m_categories).products(order);
  }
  QStringList products(const CartLine& cart, bool summary = false) {
    Order order;
    order.cart.push_back(cart);
    return products(order, summary);
  }

  // The expected money texts depend on these settings: "R$ 45,00" for a product value, "1.234,50"
  // for 1234.5, "0,5x" for half a unit.
  ScopedRegionalSettings m_regional{RegionalSettings::brazilian()};
  FakeCategories m_categories;
  PrintSettings m_settings;
};

CartLine pizzaExample() {
  CartLine c = cartLine(1, 45, "sem cebola");
  c.sizes.push_back(size("7", "Grande"));
  c.additionals.push_back(choice("15", "Bacon", "3.00", "4"));
  c.additionals.push_back(choice("16", "Cheddar", "0", "4"));
  // Entry "15_2" gives Bacon quantity 2. Cheddar's price "0" prints no price, so the two lines
  // differ only in that.
  c.additionalAmounts << "15_2"
                      << "16_1";
  return c;
}

TEST_F(ReceiptItemsTest, ExampleInEachLayout) {
  const QString d = dashes(41);
  const QStringList head = {"<b>Pizza Grande</b>", "Qtd. 1x, Valor: R$ 45,00", "Tamanho: Grande", "",
                            "<b>Extras</b>"};
  const QStringList tail = {"", "<b>Obs:</b> sem cebola", d};

  m_settings.additionalsLayout = AdditionalsLayout::OnePerLine;
  EXPECT_EQ(products(pizzaExample()), head + QStringList({"2x Bacon R$3,00", "1x Cheddar"}) + tail);

  m_settings.additionalsLayout = AdditionalsLayout::JoinedByCategory;
  EXPECT_EQ(products(pizzaExample()), head + QStringList{"2x Bacon R$3,00 | 1x Cheddar"} + tail);

  m_settings.additionalsLayout = AdditionalsLayout::OnePerLine;
  // The summary keeps sizes, headers, choices and the note. It drops the value from the quantity
  // line and the prices from the choices.
  EXPECT_EQ(products(pizzaExample(), true), (QStringList{"<b>Pizza Grande</b>", "Qtd. 1x", "Tamanho: Grande",
                                                         "", "<b>Extras</b>", "2x Bacon", "1x Cheddar"} +
                                             tail));
}

TEST_F(ReceiptItemsTest, QuantityEntries) {
  EXPECT_EQ(textAfterLastUnderscore("15_2"), "2");
  EXPECT_EQ(textAfterLastUnderscore("12_3_4"), "4");
  EXPECT_EQ(textAfterLastUnderscore("12_"), "");
  EXPECT_EQ(textAfterLastUnderscore("_"), "");
  EXPECT_EQ(textAfterLastUnderscore("15"), "15");
  EXPECT_EQ(textAfterLastUnderscore(""), "");

  struct Case {
    const char* name;
    QStringList entries;
    std::vector<Additional> choices;
    QStringList expected;  // the lines after the category header
  };
  // As these cases show, an entry counts for every choice whose id followed by an underscore
  // occurs in it. Ids match case-sensitively. Output follows the entries first, then the choice
  // list within each entry.
  const Case cases[] = {
      {"13_1 names 13 and 3",
       {"13_1"},
       {choice("13", "Ovo", "", "4"), choice("3", "Milho", "", "4")},
       {"1x Ovo", "1x Milho"}},
      {"last underscore gives the quantity", {"12_3_4"}, {choice("12", "Queijo", "", "4")}, {"4x Queijo"}},
      {"entry ending with an underscore", {"12_"}, {choice("12", "Queijo", "", "4")}, {"x Queijo"}},
      {"empty id matches every entry with an underscore",
       {"9_2", "x_1", "nada"},
       {choice("", "Tudo", "", "4")},
       {"2x Tudo", "1x Tudo"}},
      {"entry order, then list order",
       {"2_1", "1_3"},
       {choice("1", "A", "", "4"), choice("2", "B", "", "4")},
       {"1x B", "3x A"}},
      {"case-sensitive ids",
       {"ab_1"},
       {choice("AB", "Maiúsculo", "", "4"), choice("ab", "minúsculo", "", "4")},
       {"1x minúsculo"}},
      {"no match", {"99_1"}, {choice("15", "Bacon", "", "4")}, {}},
  };
  for (const auto& c : cases) {
    CartLine cart = cartLine();
    cart.additionals = c.choices;
    cart.additionalAmounts = c.entries;
    const QStringList l = products(cart);
    const QStringList expected =
        c.expected.isEmpty() ? QStringList() : QStringList{"", "<b>Extras</b>"} + c.expected;
    // mid(2, size - 4) drops the product name and quantity line in front and the closing blank and
    // dashes behind. With the Ovo case, 8 lines become "", header, "1x Ovo", "1x Milho".
    EXPECT_EQ(l.mid(2, l.size() - 4), expected) << c.name;
  }
}

TEST_F(ReceiptItemsTest, PricedAndUnpricedForms) {
  struct Case {
    const char* price;
    bool summary;
    const char* additionalOwn;
    const char* additionalJoined;
    const char* optionOwn;
    const char* optionJoined;
  };
  // A price prints only outside the summary and only for texts read as a positive number. "10" and
  // "0,50" print; "0", "0.00", "-1", "", "grátis" and "1.234.5" do not. An unpriced option puts "
  // | " between quantity and name.
  const Case cases[] = {
      {"3.00", false, "2x Bacon R$3,00", " | 2x Bacon | ", "2x Bacon R$3,00", " | 2x Bacon |"},
      {"1.234.5", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},  // 1,234,5 is no number
      {"10", false, "2x Bacon R$10", " | 2x Bacon | ", "2x Bacon R$10", " | 2x Bacon |"},
      {"0,50", false, "2x Bacon R$0,50", " | 2x Bacon | ", "2x Bacon R$0,50", " | 2x Bacon |"},
      {"0", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
      {"0.00", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
      {"-1", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
      {"", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
      {"grátis", false, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
      {"3.00", true, "2x Bacon", " | 2x Bacon", "2x | Bacon", " | 2x Bacon"},
  };
  for (const auto& c : cases) {
    for (AdditionalsLayout layout : {AdditionalsLayout::OnePerLine, AdditionalsLayout::Joined}) {
      m_settings.additionalsLayout = layout;
      CartLine cart = cartLine();
      cart.additionals.push_back(choice("15", "Bacon", c.price, "4"));
      cart.additionalAmounts << "15_2";
      QStringList l = products(cart, c.summary);
      const bool onePerLine = layout == AdditionalsLayout::OnePerLine;
      // In OnePerLine, index 4 is the first choice, after name, quantity, blank and header. In
      // Joined, the choices are appended to the quantity line, so its text from the first " | " on
      // is compared.
      EXPECT_EQ(onePerLine ? l.at(4) : l.at(1).mid(l.at(1).indexOf(" | ")),
                onePerLine ? c.additionalOwn : c.additionalJoined)
          << c.price << " summary " << c.summary << " layout " << int(layout);

      cart = cartLine();
      cart.options.push_back(choice("15", "Bacon", c.price, "4"));
      cart.optionAmounts << "15_2";
      l = products(cart, c.summary);
      EXPECT_EQ(onePerLine ? l.at(4) : l.at(1).mid(l.at(1).indexOf(" | ")),
                onePerLine ? c.optionOwn : c.optionJoined)
          << "option " << c.price << " summary " << c.summary << " layout " << int(layout);
    }
  }
}

// Consecutive choices of one category share a line joined by " | ". Choice prices print as given
// in short form, "R$2" and "R$1,5", unlike the padded product value.
TEST_F(ReceiptItemsTest, LayoutZeroJoinsWithinACategory) {
  m_settings.additionalsLayout = AdditionalsLayout::JoinedByCategory;
  CartLine cart = cartLine();
  cart.additionals = {choice("1", "A", "2", "4"), choice("2", "B", "0", "4"), choice("3", "C", "0", "5"),
                      choice("4", "D", "1.5", "4")};
  cart.additionalAmounts << "1_1"
                         << "2_1"
                         << "3_2"
                         << "4_1";
  // back to category 4 after 5: a new header, categories are not merged
  EXPECT_EQ(products(cart).mid(2, 9),
            (QStringList{"", "<b>Extras</b>", "1x A R$2 | 1x B", "", "<b>Molhos</b>", "2x C", "",
                         "<b>Extras</b>", "1x D R$1,5"}));
}

// A choice with an empty category gets no header and no lookup. It is appended to the line before
// it: the quantity line, or the last size line once a size exists.
TEST_F(ReceiptItemsTest, LayoutZeroFirstChoiceWithoutCategoryJoinsTheLineBefore) {
  m_settings.additionalsLayout = AdditionalsLayout::JoinedByCategory;
  CartLine cart = cartLine();
  cart.additionals.push_back(choice("1", "Sal", "", ""));
  cart.additionalAmounts << "1_1";
  EXPECT_EQ(products(cart).mid(0, 3),
            (QStringList{"<b>Pizza Grande</b>", "Qtd. 1x, Valor: R$ 45,00 | 1x Sal", ""}));

  cart.sizes.push_back(size("7", "Média"));
  EXPECT_EQ(products(cart).mid(1, 3),
            (QStringList{"Qtd. 1x, Valor: R$ 45,00", "Tamanho: Média | 1x Sal", ""}));
  EXPECT_TRUE(m_categories.calls.isEmpty());
}

TEST_F(ReceiptItemsTest, DescriptionLines) {
  struct Case {
    AdditionalsLayout layout;
    bool describe;
    const char* description;
    QStringList expected;
  };
  // The description prints on its own line exactly as given, spaces kept, and is followed by a
  // blank line. A whitespace-only description prints nothing, and so does a false
  // printAdditionalDescriptions.
  const Case cases[] = {
      {AdditionalsLayout::OnePerLine,
       true,
       "  Molho da casa ",
       {"", "<b>Extras</b>", "1x A", "  Molho da casa ", "", "1x B", "", "<b>Obs:</b> n"}},
      {AdditionalsLayout::OnePerLine,
       false,
       "Molho",
       {"", "<b>Extras</b>", "1x A", "1x B", "", "<b>Obs:</b> n"}},
      {AdditionalsLayout::OnePerLine,
       true,
       " \t\r\n",
       {"", "<b>Extras</b>", "1x A", "1x B", "", "<b>Obs:</b> n"}},
      // joined to the empty line after the description
      {AdditionalsLayout::JoinedByCategory,
       true,
       "Molho",
       {"", "<b>Extras</b>", "1x A", "Molho", " | 1x B", "", "<b>Obs:</b> n"}},
  };
  for (const auto& c : cases) {
    m_settings.additionalsLayout = c.layout;
    m_settings.printAdditionalDescriptions = c.describe;
    CartLine cart = cartLine(1, 45, "n");
    cart.additionals = {choice("1", "A", "", "4", c.description), choice("2", "B", "", "4")};
    cart.additionalAmounts << "1_1"
                           << "2_1";
    const QStringList l = products(cart);
    // mid(2, size - 3) keeps everything from the blank before the header up to the note, dropping
    // only the final dashes.
    EXPECT_EQ(l.mid(2, l.size() - 3), c.expected)
        << int(c.layout) << "/" << c.describe << " '" << c.description << "'";
  }
  // options never print descriptions
  m_settings.printAdditionalDescriptions = true;
  CartLine cart = cartLine();
  cart.options = {choice("1", "A", "", "4", "Descrição")};
  cart.optionAmounts << "1_1";
  EXPECT_FALSE(products(cart).contains("Descrição"));
}

TEST_F(ReceiptItemsTest, LayoutTwoHasNoHeadersAndJoinsEverything) {
  m_settings.additionalsLayout = AdditionalsLayout::Joined;
  CartLine cart = pizzaExample();
  cart.options = {choice("8", "Catupiry", "5", "4"), choice("9", "Fina", "", "9")};
  cart.optionAmounts << "8_1"
                     << "9_1";
  // The expected line pins the exact separators this layout yields, doubled spaces and bare bars
  // included.
  EXPECT_EQ(products(cart),
            (QStringList{"<b>Pizza Grande</b>", "Qtd. 1x, Valor: R$ 45,00",
                         "Tamanho: Grande | 2x Bacon |  | 1x Cheddar | 1x Catupiry | | 1x Fina", "",
                         "<b>Obs:</b> sem cebola", dashes(41)}));
  // With no headers in this layout, no category is ever looked up.
  EXPECT_TRUE(m_categories.calls.isEmpty());
}

TEST_F(ReceiptItemsTest, OptionsUseProductCategoriesAndTheirOwnGroup) {
  CartLine cart = cartLine();
  cart.additionals = {choice("1", "Bacon", "", "4")};
  cart.additionalAmounts << "1_1";
  // Options look their category up among product categories, so "4" heads them as "Bordas". The
  // unknown "77" yields an empty header "<b></b>" instead of an error.
  cart.options = {choice("2", "Catupiry", "5.5", "4"), choice("3", "Fina", "", "9"),
                  choice("4", "Sem", "", "77")};
  cart.optionAmounts << "2_1"
                     << "3_1"
                     << "4_1";
  Order order;
  order.cart.push_back(cart);
  order.cart.push_back(cart);
  const QStringList l = products(order);
  const QStringList one = {"<b>Pizza Grande</b>", "Qtd. 1x, Valor: R$ 45,00", "", "<b>Extras</b>", "1x Bacon",
                           // same id 4 as the additionals' category, but a fresh group: header again
                           "", "<b>Bordas</b>", "1x Catupiry R$5,5", "", "<b>Massas</b>", "1x | Fina",
                           // no category row
                           "", "<b></b>", "1x | Sem", "", dashes(41)};
  EXPECT_EQ(l, one + one);
  // Names are not kept between groups or cart lines. The second cart line repeats all four
  // lookups, in print order.
  EXPECT_EQ(m_categories.calls, (QStringList{"additional:4", "category:4", "category:9", "category:77",
                                             "additional:4", "category:4", "category:9", "category:77"}));
}

TEST_F(ReceiptItemsTest, ProductsSizesAndQuantities) {
  // Each product of the line repeats the line's quantity and value and gets its own sizes and the
  // whole additionals group. The blank and dashes come only after the last product.
  CartLine cart = cartLine(0.5, 1234.5);
  cart.products.push_back(product("8", "Refri"));
  cart.sizes = {size("7", "Grande"), size("8", "Lata"), size("7", "Borda"), size("07", "Zero"),
                size("8 ", "Espaço")};
  cart.additionals = {choice("1", "Gelo", "", "5")};
  cart.additionalAmounts << "1_1";
  m_settings.additionalsLayout = AdditionalsLayout::JoinedByCategory;
  // each product gets the whole additionals group, headers included; sizes by exact id
  EXPECT_EQ(products(cart), (QStringList{"<b>Pizza Grande</b>", "Qtd. 0,5x, Valor: R$ 1.234,50",
                                         "Tamanho: Grande", "Tamanho: Borda", "", "<b>Molhos</b>", "1x Gelo",
                                         "<b>Refri</b>", "Qtd. 0,5x, Valor: R$ 1.234,50", "Tamanho: Lata", "",
                                         "<b>Molhos</b>", "1x Gelo", "", dashes(41)}));

  CartLine upper = cartLine(2, 10);
  upper.products.front().id = "abc";
  upper.sizes = {size("ABC", "Grande")};
  // In the summary, a line whose size id differs in case from the product id prints no size at
  // all.
  EXPECT_EQ(products(upper, true), (QStringList{"<b>Pizza Grande</b>", "Qtd. 2x", "", dashes(41)}));
}

TEST_F(ReceiptItemsTest, CartLineWithoutProducts) {
  CartLine cart;
  cart.note = "só a nota";
  cart.additionals = {choice("1", "A", "", "4")};
  cart.additionalAmounts << "1_1";
  // Additionals print only under a product, so a line without products shows just its note and the
  // separator.
  EXPECT_EQ(products(cart), (QStringList{"", "<b>Obs:</b> só a nota", dashes(41)}));
  Order order;
  order.cart.push_back(CartLine());
  // At width 58 the separator is 31 dashes, against 41 at width 80.
  EXPECT_EQ(products(order, false, 58), (QStringList{"", dashes(31)}));
}

// The store's texts keep their markup; the customer's note is text.
TEST_F(ReceiptItemsTest, StoreTextsGoInAsTheyStandTheNoteAsText) {
  // The note is the customer's and is escaped with literalText. Product, choice and category names
  // come from the store and go in unchanged, "%1" placeholders and stray tags included.
  CartLine cart = cartLine(1, 1, "<b>*obs*</b>");
  cart.products.front().name = "Pizza %1 <i>";
  cart.additionals = {choice("1", "x%2\r\n", "1", "4")};
  cart.additionalAmounts << "1_1";
  m_categories.additionalCategories.insert("4", "%1</b>");
  const QStringList l = products(cart);
  EXPECT_EQ(l.at(0), "<b>Pizza %1 <i></b>");
  // Index 3 is the header, 4 the choice and 6 the note line, after the blank at 5.
  EXPECT_EQ(l.at(3), "<b>%1</b></b>");
  EXPECT_EQ(l.at(4), "1x x%2\r\n R$1");
  EXPECT_EQ(l.at(6), "<b>Obs:</b> " + literalText(u"<b>*obs*</b>"));
}

TEST_F(ReceiptItemsTest, LookupFailurePropagates) {
  // A lookup error is not caught by the composer: products() throws it to the caller.
  m_categories.fail = true;
  CartLine cart = pizzaExample();
  EXPECT_THROW(products(cart), Error);
}

}  // namespace
