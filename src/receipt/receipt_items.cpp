// The products section of the receipt: one group of lines per cart line.
#include "common/text.h"
#include "receipt/customer_text.h"
#include "receipt/receipt_composer.h"

namespace impresso {

// "12_3" gives "3"; "7" has no underscore, so lastIndexOf returns -1 and the whole entry is
// returned; "5_" gives "".
QString textAfterLastUnderscore(const QString& entry) {
  return entry.mid(entry.lastIndexOf(QLatin1Char('_')) + 1);
}

// Each product of a cart line gets its name, its quantity (formatted once per cart line), the
// sizes whose itemId matches its id, then its additionals and options; the note and the closing
// separator come once per cart line, after all its products.
QStringList ReceiptComposer::products(const Order& order) const {
  const bool summary = m_options.summary;
  const RegionalSettings& regional = m_options.regional;
  QStringList lines;
  for (const CartLine& line : order.cart) {
    const QString quantity = regional.formatGeneral(line.amount);
    for (const Product& product : line.products) {
      lines << QStringLiteral("<b>") + product.name + QStringLiteral("</b>");
      if (summary)
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x");
      else
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x, Valor: R$ ") +
                     regional.formatMoney(line.price);
      for (const ProductSize& size : line.sizes) {
        if (size.itemId == product.id) lines << QStringLiteral("Tamanho: ") + size.name;
      }
      addChoices(lines, line.additionalAmounts, line.additionals, Kind::Additional);
      addChoices(lines, line.optionAmounts, line.options, Kind::Option);
    }
    lines << QString();
    if (QStringList note = customerNoteLines(line.note); !note.isEmpty()) {
      // Only the note's first line carries the bold "Obs:" label; its later lines stand alone.
      note.first().prepend(QStringLiteral("<b>Obs:</b> "));
      lines << note;
    }
    lines << separator(m_options.paperWidth);
  }
  return lines;
}

void ReceiptComposer::addChoices(QStringList& lines, const QStringList& amounts,
                                 const std::vector<Additional>& choices, Kind kind) const {
  const bool summary = m_options.summary;
  const bool additional = kind == Kind::Additional;
  // Starts empty on each call, so the first choice opens a category heading unless its category is
  // empty; each entry is tested against every choice, so a choice is written once per entry that
  // matches it.
  QString remembered;  // category of the choice written last, per group
  for (const QString& entry : amounts) {
    for (const Additional& choice : choices) {
      // Substring test: entry 13_1 also names the choice with id 3.
      if (!entry.contains(choice.id + QLatin1Char('_'))) continue;

      const QString quantity = textAfterLastUnderscore(entry);
      const QString category = additional ? choice.additionalCategoryId : choice.categoryId;
      // The price's dot becomes a comma before toNumber, so "2.50" is read as 2,50; a choice is
      // priced only outside summary mode and when that number is above zero.
      const QString price = QString(choice.price).replace(QLatin1Char('.'), QLatin1Char(','));
      const bool priced = !summary && m_options.regional.toNumber(price).value_or(0) > 0;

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

      const AdditionalsLayout layout = m_options.additionalsLayout;
      const bool newCategory = category != remembered;
      // Any layout other than Joined writes a blank line, the category name and the choice's own
      // line when the category changes; OnePerLine also gives each later choice its own line;
      // otherwise the joined form is appended to the last line, as in "2x Bacon" followed by " |
      // 1x Ovo".
      if (layout != AdditionalsLayout::Joined && newCategory) {
        const QString name =
            additional ? m_categories.additionalCategoryName(category) : m_categories.categoryName(category);
        lines << QString() << QStringLiteral("<b>") + name + QStringLiteral("</b>") << own;
      } else if (layout == AdditionalsLayout::OnePerLine) {
        lines << own;
      } else if (lines.isEmpty()) {
        lines << joined;
      } else {
        lines.last() += joined;
      }
      remembered = category;

      // Descriptions are written only for additionals and are followed by a blank line, so a later
      // joined choice is appended to that blank line.
      if (additional && m_options.printAdditionalDescriptions && !trimControl(choice.description).isEmpty())
        lines << choice.description << QString();
    }
  }
}

}  // namespace impresso
