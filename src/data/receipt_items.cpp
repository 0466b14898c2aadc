// The products section of the receipt: one group of lines per cart line.
#include "common/text.h"
#include "data/receipt_composer.h"

namespace impresso {

// lastIndexOf returns -1 when there is no underscore, so mid(0) yields the whole entry. "12_3"
// gives "3".
QString TextAfterLastUnderscore(const QString& entry) {
  return entry.mid(entry.lastIndexOf(QLatin1Char('_')) + 1);
}

// Every item of a cart line repeats that cart line's quantity, price, sizes and choices. The blank
// line, note and separator come once per cart line.
void ReceiptComposer::AddProducts(QStringList& lines, const TEntityOrder& order, bool summary, int paperWidth) {
  for (const TCart& cart : order.Cart()) {
    const QString quantity = regional_.formatGeneral(cart.Amount());
    for (const TItem& item : cart.Item()) {
      lines << QStringLiteral("<b>") + item.Name() + QStringLiteral("</b>");
      if (summary)
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x");
      else
        lines << QStringLiteral("Qtd. ") + quantity + QStringLiteral("x, Valor: R$ ") + regional_.formatMoney(cart.Price());
      // Only sizes whose item_id equals this item's id are printed.
      for (const TSize& size : cart.size()) {
        if (size.item_id() == item.Id()) lines << QStringLiteral("Tamanho: ") + size.Name();
      }
      addChoices(lines, cart.AdditionalsAmount(), cart.Additionals(), Kind::Additional, summary);
      addChoices(lines, cart.optionAmount(), cart.option(), Kind::Option, summary);
    }
    lines << QString();
    if (!cart.Note().isEmpty()) lines << QStringLiteral("<b>Obs:</b> ") + cart.Note();
    AddSeparator(lines, paperWidth);
  }
}

void ReceiptComposer::addChoices(QStringList& lines, const QStringList& amounts,
                                 const std::vector<TAdditionals>& choices, Kind kind, bool summary) {
  const bool additional = kind == Kind::Additional;
  // Starts empty on each call, so additionals and options each open with a heading in layouts 0
  // and 1, unless the first category id is itself empty.
  QString remembered;  // category of the choice written last, per group
  // Output follows the order of the amount entries. A choice is written once for every entry that
  // contains its id.
  for (const QString& entry : amounts) {
    for (const TAdditionals& choice : choices) {
      // Substring test: entry 13_1 also names the choice with id 3.
      if (!entry.contains(choice.Id() + QLatin1Char('_'))) continue;

      const QString q = TextAfterLastUnderscore(entry);
      const QString category = additional ? choice.AdditionalCategoryId() : choice.CategoryId();
      // "2.50" becomes "2,50"; that same text is parsed by toNumber. An unparsable price counts as
      // 0, so the choice prints without a price.
      const QString price = QString(choice.Price()).replace(QLatin1Char('.'), QLatin1Char(','));
      const bool priced = !summary && regional_.toNumber(price).value_or(0) > 0;

      QString own;
      QString joined;
      if (priced) {
        own = q + QStringLiteral("x ") + choice.Name() + QStringLiteral(" R$") + price;
        joined = QStringLiteral(" | ") + q + QStringLiteral("x ") + choice.Name() +
                 (additional ? QStringLiteral(" | ") : QStringLiteral(" |"));
      } else {
        own = q + (additional ? QStringLiteral("x ") : QStringLiteral("x | ")) + choice.Name();
        joined = QStringLiteral(" | ") + q + QStringLiteral("x ") + choice.Name();
      }

      // Layout 0 writes a bold heading whenever the category changes and joins later choices onto
      // the last line. Layout 1 writes headings too but puts each choice on its own line. Any
      // other value never writes headings and joins every choice.
      const qint32 layout = registro_.QuebraLinha();
      const bool newCategory = category != remembered;
      if ((layout == 0 || layout == 1) && newCategory) {
        const QString name = additional ? categories_.GetAdditionalCategoryName(category)
                                        : categories_.GetCategoryName(category);
        lines << QString() << QStringLiteral("<b>") + name + QStringLiteral("</b>") << own;
      } else if (layout == 1) {
        lines << own;
      } else if (lines.isEmpty()) {
        lines << joined;
      } else {
        lines.last() += joined;
      }
      remembered = category;

      // After a description an empty line is added, so in joining layouts the next choice is
      // appended to that empty line.
      if (additional && registro_.ImprimirDescricaoAdicional() == 1 && !trimControl(choice.Description()).isEmpty())
        lines << choice.Description() << QString();
    }
  }
}

}  // namespace impresso
