#pragma once
// In-memory stand-ins for the order row and the category lookups, the composer's seams.
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <stdexcept>

#include "common/error.h"
#include "orders/order_row.h"

namespace receipttest {

// A row of the orders statement. Columns hold a value or a null QVariant (SQL NULL); reading a
// column the row does not have throws, as the real row does, so a misspelt name fails the test.
class FakeOrderRow : public impresso::OrderRow {
 public:
  // Every column the composer reads, with the values of an ordinary delivery order.
  FakeOrderRow() {
    m_values = {
        {"order_data", QStringLiteral("{}")},
        {"code", QStringLiteral("1234")},
        {"name", QStringLiteral("Loja Exemplo")},
        {"date_created", QDateTime(QDate(2025, 1, 5), QTime(19, 7))},
        {"is_schedule_order", 0},
        {"datetime_schedule_order", QVariant()},
        {"username2", QStringLiteral("cliente")},
        {"whatsapp2", QStringLiteral("11911112222")},
        {"whatsapp", QStringLiteral("11988887777")},
        {"delivery_type", 0},
        {"delivery_address",
         QStringLiteral("\"{\"street\":\"Rua "
                        "A\",\"number\":\"10\",\"district\":\"Centro\",\"zip_code\":\"01000-000\"}\"")},
        {"price_order", 50.0},
        {"price_delivery", 5.0},
        {"price_total", 55.0},
        {"price_exchanged", 0.0},
        {"payment_method", 0},
    };
  }

  FakeOrderRow& set(const QString& column, const QVariant& value) {
    m_values[column] = value;
    return *this;
  }
  FakeOrderRow& setNull(const QString& column) { return set(column, QVariant()); }

  QString text(const QString& column) const override {
    const QVariant& v = at(column);
    return v.isNull() ? QString() : v.toString();
  }
  qint64 integer(const QString& column) const override {
    const QVariant& v = at(column);
    return v.isNull() ? 0 : v.toLongLong();
  }
  double number(const QString& column) const override {
    const QVariant& v = at(column);
    return v.isNull() ? 0.0 : v.toDouble();
  }
  QDateTime dateTime(const QString& column) const override {
    const QVariant& v = at(column);
    return v.isNull() ? impresso::zeroDateTime() : v.toDateTime();
  }

 private:
  const QVariant& at(const QString& column) const {
    auto it = m_values.constFind(column);
    if (it == m_values.constEnd()) throw impresso::Error(QStringLiteral("Field '%1' not found").arg(column));
    return *it;
  }
  QHash<QString, QVariant> m_values;
};

// Category names by id; an unknown id gives "" like a missing category row. Records every call.
class FakeCategories : public impresso::CategoryNames {
 public:
  QHash<QString, QString> categories;
  QHash<QString, QString> additionalCategories;
  QStringList calls;
  bool fail = false;

  QString categoryName(const QString& id) override {
    calls << QStringLiteral("category:") + id;
    if (fail) throw impresso::Error(QStringLiteral("Lost connection to server during query"));
    return categories.value(id);
  }
  QString additionalCategoryName(const QString& id) override {
    calls << QStringLiteral("additional:") + id;
    if (fail) throw impresso::Error(QStringLiteral("Lost connection to server during query"));
    return additionalCategories.value(id);
  }
};

inline QString dashes(int n) { return QString(n, QLatin1Char('-')); }

}  // namespace receipttest
