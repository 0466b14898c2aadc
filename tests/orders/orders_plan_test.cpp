// Reading a plan of the orders statement as MariaDB and MySQL write it: whether it reads the whole
// orders table, and how many rows the server expects that to be.
#include <gtest/gtest.h>

#include "orders/order_database.h"

using namespace impresso;

namespace {

// A plan in EXPLAIN's classic columns; each row is table, type, possible_keys, rows (NULL as
// std::nullopt).
MysqlResultSet plan(const std::vector<std::vector<std::optional<QByteArray>>>& rows,
                    const QStringList& names = {"id", "select_type", "table", "type", "possible_keys", "key",
                                                "key_len", "ref", "rows", "Extra"}) {
  // Builds a result set whose columns follow `names`, so the same four facts can sit wherever
  // MariaDB's or MySQL's EXPLAIN puts them; every other cell stays NULL.
  MysqlResultSet set;
  for (const QString& name : names) set.columns.push_back({name, 0, 0});
  for (const auto& r : rows) {
    // Cells are found by name, so MySQL's extra partitions and filtered columns shift nothing;
    // every name list passed must contain table, type, possible_keys and rows.
    std::vector<std::optional<QByteArray>> row(names.size());
    row[names.indexOf("table")] = r[0];
    row[names.indexOf("type")] = r[1];
    row[names.indexOf("possible_keys")] = r[2];
    row[names.indexOf("rows")] = r[3];
    set.rows.push_back(row);
  }
  return set;
}

// Each case expects a row's rows value only when the row is the orders table, aliased o or named
// orders, read with type ALL or index and with possible_keys NULL. Anything else yields no value:
// a ref or range read, an ALL that had a usable key listed, a NULL table, or an empty result set.
// Other tables scanned in full, such as cl, do not count.
TEST(OrdersPlanTest, WholeReadsOfTheOrdersTableForWantOfAnIndexAreFoundWithTheirRows) {
  // An empty optional named null, so the case rows read like EXPLAIN's NULL cells.
  const std::optional<QByteArray> null;
  struct Case {
    const char* what;
    MysqlResultSet plan;
    std::optional<qint64> rows;
  };
  const Case cases[] = {
      {"scan after the store's const row",
       plan({{"c", "const", "PRIMARY", "1"}, {"o", "ALL", null, "1000000"}, {"u", "eq_ref", "PRIMARY", "1"}}),
       1000000},
      {"scan of a whole index", plan({{"o", "index", null, "5000"}}), 5000},
      {"the platform's index",
       plan({{"c", "const", "PRIMARY", "1"}, {"o", "ref", "waiting", "12"}, {"u", "eq_ref", "PRIMARY", "1"}}),
       {}},
      {"a range of an index", plan({{"o", "range", "waiting", "300"}}), {}},
      {"a scan the server chose over a usable index", plan({{"o", "ALL", "waiting", "40"}}), {}},
      {"orders read by its own name", plan({{"orders", "ALL", null, "7"}}), 7},
      {"the store is not on the platform", plan({{null, null, null, null}}), {}},
      {"other tables scanned, orders by its index",
       plan({{"cl", "ALL", null, "90"}, {"o", "ref", "waiting", "3"}}), {}},
      {"MySQL's columns (partitions, filtered)",
       plan({{"o", "ALL", null, "250"}}, {"id", "select_type", "table", "partitions", "type", "possible_keys",
                                           "key", "key_len", "ref", "rows", "filtered", "Extra"}),
       250},
      {"no plan at all", MysqlResultSet{}, {}},
  };
  // The case's what text is added to the failure message, so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(wholeOrdersTableRows(c.plan), c.rows) << c.what;
}

TEST(OrdersPlanTest, TheRowsAreWrittenAsBrazilianNumbers) {
  // The count is grouped with dots, so 1000000 prints as 1.000.000, and the text names the index
  // to ask for.
  EXPECT_EQ(wholeOrdersTableText(1000000),
            QStringLiteral("A consulta de pedidos lê a tabela orders inteira (1.000.000 linhas) a cada ciclo: peça à "
                           "plataforma um índice em orders (company_id, status, printed)"));
}

}  // namespace
