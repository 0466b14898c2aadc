/*
 * Evaluates memo expressions and lays a report's pages out into prepared pages. prepareReport
 * opens the enabled data sets, then preparePage walks each page's data bands. A band with a data
 * set repeats once per row; without one it runs once. Each memo's text is expanded by expand,
 * which passes every bracketed part to evaluate, and is measured by the layout textLayout picks.
 * Lines are stacked down the page and moved or split onto a new prepared page when they pass the
 * bottom limit, and auto-height pages grow to fit their content.
 */
#include "reports/report.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "common/error.h"
#include "reports/monospaced_layout.h"

namespace impresso {
namespace {

// Variables may refer to variables; deeper than this is taken for a cycle.
constexpr int kMaxExpressionDepth = 16;
// Spoolers take a page wider than tall for landscape and print it turned, so a roll-paper page is
// never shorter than it is wide (receipts are longer anyway).
double minAutoHeight(const ReportPage& page) { return page.paperWidth(); }

// The message quotes the expression as it was given, before trimming.
Error badExpression(const QString& expression) {
  return Error(QStringLiteral("Expressão inválida no relatório: [%1]").arg(expression));
}

// Trims, then strips one pair of enclosing double quotes, so "comprovante" in quotes becomes
// comprovante; a lone quote character is kept.
QString unquote(QString text) {
  text = text.trimmed();
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.mid(1, text.size() - 2);
  return text;
}

}  // namespace

// An existing name (letter case ignored) keeps its place and first spelling and only gets the new
// expression; a new name is appended, so names stay unique.
void ReportVariables::set(const QString& name, const QString& expression) {
  const qsizetype i = indexOf(name);
  if (i >= 0)
    m_items[i].second = expression;
  else
    m_items.append({name, expression});
}

QString ReportVariables::expression(const QString& name) const {
  const qsizetype i = indexOf(name);
  return i >= 0 ? m_items.at(i).second : QString();
}

QStringList ReportVariables::names() const {
  QStringList out;
  for (const auto& item : m_items) out << item.first;
  return out;
}

// Linear search; the first match is the only one because set never adds a duplicate.
qsizetype ReportVariables::indexOf(const QString& name) const {
  for (qsizetype i = 0; i < m_items.size(); ++i)
    if (m_items.at(i).first.compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

Report::Report(QObject* owner) : QObject(owner) {}

Report::~Report() = default;

void Report::clear() {
  m_pages.clear();
  m_variables.clear();
  m_prepared.clear();
  m_printOptions = PrintOptions();
  m_title.clear();
  m_fileName.clear();
}

ReportPage* Report::addPage(std::unique_ptr<ReportPage> page) {
  m_pages.push_back(std::move(page));
  return m_pages.back().get();
}

ReportObject* Report::findObject(const QString& name) const {
  for (const auto& page : m_pages)
    if (ReportObject* found = page->findObject(name)) return found;
  return nullptr;
}

// Entries whose adaptor is gone (a null QPointer) and disabled ones are skipped; the first enabled
// match in list order wins.
ReportDataSet* Report::findDataSet(const QString& userName) const {
  for (int i = 0; i < m_dataSets.count(); ++i) {
    ReportDataSet* ds = m_dataSets.at(i);
    if (ds && ds->enabled() && ds->userName().compare(userName, Qt::CaseInsensitive) == 0) return ds;
  }
  return nullptr;
}

QString Report::evaluate(const QString& expression) const { return evaluate(expression, 0); }

// depth counts variable hops, one per reference, so a chain of more than 16 variables or a cycle
// such as A referring to B and B to A throws instead of recursing without end.
QString Report::evaluate(const QString& expression, int depth) const {
  if (depth > kMaxExpressionDepth)
    throw Error(QStringLiteral("Referência circular nas variáveis do relatório: [%1]").arg(expression));
  const QString e = expression.trimmed();
  if (e.isEmpty()) throw badExpression(expression);

  // Single-quoted string: a doubled quote stands for one, so 'it''s' gives it's. A missing closing
  // quote, or any text after it, is invalid.
  if (e.front() == u'\'') {
    QString value;
    qsizetype i = 1;
    bool closed = false;
    while (i < e.size()) {
      if (e.at(i) == u'\'') {
        if (i + 1 < e.size() && e.at(i + 1) == u'\'') {
          value += u'\'';
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      value += e.at(i++);
    }
    if (!closed || i != e.size()) throw badExpression(expression);
    return value;
  }
  // Numbers come back exactly as written, so -3.50 stays "-3.50"; a leading plus sign or an
  // exponent does not match and falls through.
  static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
  if (number.match(e).hasMatch()) return e;
  // Variables are looked up before data set fields, so a variable named like a field expression
  // wins; its expression is evaluated one level deeper.
  if (m_variables.contains(e)) return evaluate(m_variables.expression(e), depth + 1);

  // Only the first dot splits the name, so dados."a.b" reads field a.b. An unknown data set name
  // falls through to the invalid-expression error.
  const qsizetype dot = e.indexOf(u'.');
  if (dot > 0) {
    if (ReportDataSet* ds = findDataSet(e.left(dot).trimmed())) {
      const QString field = unquote(e.mid(dot + 1));
      if (!ds->query())
        throw Error(QStringLiteral("O conjunto de dados \"%1\" não tem consulta").arg(ds->userName()));
      return ds->query()->fieldText(field);
    }
  }
  throw badExpression(expression);
}

// Each bracketed part is replaced by its value; brackets inside single or double quotes do not end
// it, so ['a]b'] evaluates 'a]b'. An unclosed bracket leaves the rest as literal text, and
// inserted values are never scanned again.
QString Report::expand(const QString& text) const {
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'[', i);
    if (open < 0) break;
    qsizetype close = open + 1;
    QChar quote;
    for (; close < text.size(); ++close) {
      const QChar c = text.at(close);
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == u'\'' || c == u'"') {
        quote = c;
      } else if (c == u']') {
        break;
      }
    }
    if (close >= text.size()) break;  // no closing bracket: the rest is text
    out += QStringView(text).mid(i, open - i);
    out += evaluate(text.mid(open + 1, close - open - 1), 0);
    i = close + 1;
  }
  out += QStringView(text).mid(i);
  return out;
}

// A data set set directly on the band wins over its name; no name means the band prints once
// without data, and a name matching no enabled data set raises.
ReportDataSet* Report::bandDataSet(const DataBand& band) const {
  if (band.dataSet()) return band.dataSet();
  if (band.dataSetName().isEmpty()) return nullptr;
  ReportDataSet* ds = findDataSet(band.dataSetName());
  if (!ds)
    throw Error(QStringLiteral("O conjunto de dados \"%1\" da banda \"%2\" não está disponível")
                    .arg(band.dataSetName(), band.name()));
  return ds;
}

// All positions are object units measured from the page top; limit is the lowest point a line may
// reach, and auto-height pages have none, so they never break.
void Report::preparePage(ReportPage& page, QVector<PreparedPage>& out) const {
  const double top = page.topMargin() * kUnitsPerMm;
  const double limit = page.autoHeight() ? std::numeric_limits<double>::infinity()
                                         : (page.paperHeight() - page.bottomMargin()) * kUnitsPerMm;
  const double printableWidth = (page.paperWidth() - page.leftMargin() - page.rightMargin()) * kUnitsPerMm;
  const double originX = page.leftMargin() * kUnitsPerMm;

  PreparedPage current;
  current.widthMm = page.paperWidth();
  current.heightMm = page.paperHeight();
  double y = top;
  bool hasContent = false;
  // For an auto-height page the height is the content bottom in millimetres plus the bottom
  // margin, but at least the paper width: 80 mm paper with content ending at 50 mm and no margin
  // gives 80 mm.
  auto finishPage = [&] {
    if (page.autoHeight())
      current.heightMm = std::max(y / kUnitsPerMm + page.bottomMargin(), minAutoHeight(page));
    out.append(current);
  };
  auto newPage = [&] {
    finishPage();
    current.lines.clear();
    y = top;
    hasContent = false;
  };

  for (const auto& child : page.children()) {
    const auto* band = reportObjectCast<DataBand>(child.get());
    if (!band) continue;
    ReportDataSet* ds = bandDataSet(*band);
    ReportQuery* query = ds ? ds->query() : nullptr;
    // Rewinds the cursor so every preparation reads the rows from the start.
    if (query) query->first();
    // No data set: one pass. A data set: one pass per row until eof. A data set with no query:
    // once is false and query is null, so the band is skipped.
    for (bool once = !ds; once || (query && !query->eof()); once = false) {
      QVector<PreparedLine> lines;
      // A stretching band's height comes only from its memos; a fixed one keeps its set height as
      // the minimum.
      double bandHeight = band->stretch() ? 0 : band->height();
      for (const auto& item : band->children()) {
        const auto* memo = reportObjectCast<ReportMemo>(item.get());
        if (!memo) continue;
        // Clips the memo so it ends within the printable width from its own left position.
        const double width = std::min(memo->width(), printableWidth - band->left() - memo->left());
        const TextLayout layout = textLayout();
        QVector<PreparedLine> memoLines =
            layout(expand(memo->text()), memo->boldTags(), memo->fontFamily(), memo->fontSize(), width);
        // content is the bottom of the memo's last line, relative to the memo's top.
        const double content = memoLines.isEmpty() ? 0 : memoLines.last().y + memoLines.last().height;
        bandHeight = std::max(bandHeight,
                              memo->top() + (memo->stretch() ? content : std::max(memo->height(), content)));
        for (PreparedLine& l : memoLines) {
          l.x = originX + band->left() + memo->left();
          l.y += memo->top();
        }
        // Marks each memo's first line so pagesText can break the line between two memos.
        if (!memoLines.isEmpty()) memoLines.first().memoStart = true;
        lines += memoLines;
      }
      // Stable sort interleaves lines of side-by-side memos by y, keeping memo order where they
      // are level.
      std::stable_sort(lines.begin(), lines.end(),
                       [](const PreparedLine& a, const PreparedLine& b) { return a.y < b.y; });

      // A band that fits on a fresh page moves there whole; a taller one is split between lines.
      if (hasContent && y + bandHeight > limit && top + bandHeight <= limit) newPage();
      // offset is where the band's top falls on the current page; each line's y is relative to it.
      double offset = y;
      for (PreparedLine line : lines) {
        // Only a page that already has content is broken, so one line taller than the page still
        // goes on an empty page. The new offset puts this line exactly at top.
        if (hasContent && offset + line.y + line.height > limit) {
          newPage();
          offset = top - line.y;
        }
        line.y += offset;
        current.lines.append(line);
        hasContent = true;
      }
      // The next band starts one band height below offset, so after a split the band's remaining
      // height continues on the new page.
      y = offset + bandHeight;
      if (query) query->next();
    }
  }
  // The last page is always appended, so a page without bands still yields one empty prepared
  // page.
  finishPage();
}

// Pages are built in a local vector and appended only after every page is laid out, so an Error
// leaves m_prepared as before the call, or empty when cleared.
void Report::prepareReport(bool clearLastReport) {
  if (clearLastReport) m_prepared.clear();
  for (int i = 0; i < m_dataSets.count(); ++i)
    if (ReportDataSet* ds = m_dataSets.at(i); ds && ds->enabled()) ds->open();
  QVector<PreparedPage> pages;
  for (const auto& page : m_pages) preparePage(*page, pages);
  m_prepared += pages;
}

void Report::showReport(bool clearLastReport) {
  prepareReport(clearLastReport);
  if (!m_previewHandler) throw Error(QStringLiteral("A visualização de impressão não foi configurada"));
  m_previewHandler(*this);
}

// Cell and monospaced layouts need no font layout; Font raises unless setFontLayout gave one.
TextLayout Report::textLayout() const {
  switch (m_textMeasure) {
    case TextMeasure::CharacterCells:
      return layoutTextInCells;
    case TextMeasure::MonospacedFont:
      return layoutTextInMonospacedFont;
    case TextMeasure::Font:
      break;
  }
  if (!m_fontLayout) throw Error(QStringLiteral("O relatório não tem como medir o texto com a fonte"));
  return m_fontLayout;
}

}  // namespace impresso
