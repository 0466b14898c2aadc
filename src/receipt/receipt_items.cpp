// The products section of the receipt: one group of lines per cart line.
#include "common/text.h"
#include "receipt/receipt_composer.h"

namespace impresso {

QString textAfterLastUnderscore(const QString& entry) {
  return entry.mid(entry.lastIndexOf(QLatin1Char('_')) + 1);
}

void ReceiptComposer::addProducts(QStringList& lines, const Order& order, bool summary, int paperWidth) {
  for (const CartLine& line : order.cart) {
    const QString quantity = m_regional.formatGeneral(line.amount);
    for (const Product& product : line.products) {
      lines << QStringLiteral("<b>") + product.name + QStringLiteral("</b>");
      if (summary)
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x");
      else
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x, Valor: R$ ") +
                     m_regional.formatMoney(line.price);
      for (const ProductSize& size : line.sizes) {
        if (size.itemId == product.id) lines << QStringLiteral("Tamanho: ") + size.name;
      }
      addChoices(lines, line.additionalAmounts, line.additionals, Kind::Additional, summary);
      addChoices(lines, line.optionAmounts, line.options, Kind::Option, summary);
    }
    lines << QString();
    if (!line.note.isEmpty()) lines << QStringLiteral("<b>Obs:</b> ") + line.note;
    addSeparator(lines, paperWidth);
  }
}

void ReceiptComposer::addChoices(QStringList& lines, const QStringList& amounts,
                                 const std::vector<Additional>& choices, Kind kind, bool summary) {
  const bool additional = kind == Kind::Additional;
  QString remembered;  // category of the choice written last, per group
  for (const QString& entry : amounts) {
    for (const Additional& choice : choices) {
      // Substring test: entry 13_1 also names the choice with id 3.
      if (!entry.contains(choice.id + QLatin1Char('_'))) continue;

      const QString quantity = textAfterLastUnderscore(entry);
      const QString category = additional ? choice.additionalCategoryId : choice.categoryId;
      const QString price = QString(choice.price).replace(QLatin1Char('.'), QLatin1Char(','));
      const bool priced = !summary && m_regional.toNumber(price).value_or(0) > 0;

      QString own;
      QString joined;
      if (priced) {
        own = quantity + QStringLiteral("x ") + choice.name + QStringLiteral(" R$") + price;
        joined = QStringLiteral(" | ") + quantity + QStringLiteral("x ") + choice.name +
                 (additional ? QStringLiteral(" | ") : QStringLiteral(" |"));
      } else {
        own = quantity + (additional ? QStringLiteral("x ") : QStringLiteral("x | ")) + choice.name;
        joined = QStringLiteral(" | ") + quantity + QStringLiteral("x ") + choice.name;
      }

      const qint32 layout = m_settings.additionalsLayout;
      const bool newCategory = category != remembered;
      if ((layout == 0 || layout == 1) && newCategory) {
        const QString name =
            additional ? m_categories.additionalCategoryName(category) : m_categories.categoryName(category);
        lines << QString() << QStringLiteral("<b>") + name + QStringLiteral("</b>") << own;
      } else if (layout == 1) {
        lines << own;
      } else if (lines.isEmpty()) {
        lines << joined;
      } else {
        lines.last() += joined;
      }
      remembered = category;

      if (additional && m_settings.printAdditionalDescriptions == 1 &&
          !trimControl(choice.description).isEmpty())
        lines << choice.description << QString();
    }
  }
}

}  // namespace impresso
