// Loading report templates from our XML format (described in report.h).
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <limits>

#include "common/error.h"
#include "reports/report.h"

namespace impresso {
namespace {

// Reads one template in a single pass over the XML. Every error goes through fail, which throws
// one Error naming the source and the reader's current line.
class TemplateReader {
 public:
  TemplateReader(const QByteArray& xml, QString source) : m_xml(xml), m_source(std::move(source)) {}

  // Expects one <Report> root whose children are PrintOptions, Variables and Page elements, in any
  // order and number. Anything else fails.
  void read(Report& report) {
    if (!m_xml.readNextStartElement()) fail(QStringLiteral("o documento está vazio"));
    if (m_xml.name() != u"Report") fail(QStringLiteral("o elemento raiz deve ser <Report>"));
    report.setTitle(m_xml.attributes().value(QLatin1StringView("title")).toString());
    while (m_xml.readNextStartElement()) {
      if (m_xml.name() == u"PrintOptions") {
        report.printOptions().printer = text("printer");
        report.printOptions().copies = integer("copies", 1);
        // Print options come only from attributes. Any content of the element is skipped.
        m_xml.skipCurrentElement();
      } else if (m_xml.name() == u"Variables") {
        while (m_xml.readNextStartElement()) {
          if (m_xml.name() != u"Variable") unexpected();
          const QString name = text("name");
          if (name.isEmpty()) fail(QStringLiteral("variável sem nome"));
          report.variables().set(name, text("expression"));
          m_xml.skipCurrentElement();
        }
      } else if (m_xml.name() == u"Page") {
        readPage(*report.addPage(std::make_unique<ReportPage>()));
      } else {
        unexpected();
      }
    }
    while (!m_xml.atEnd() && !m_xml.hasError()) m_xml.readNext();
    if (m_xml.hasError()) fail(m_xml.errorString());
  }

 private:
  void readPage(ReportPage& page) {
    page.setName(text("name"));
    page.setPaperWidth(number("paperWidth", 80));
    const QString height = text("paperHeight");
    // An empty or "auto" height gives 0, a page that fits its content. A negative number is stored
    // too and also counts as auto height.
    page.setPaperHeight(height.isEmpty() || height == u"auto" ? 0 : number("paperHeight", 0));
    page.setLeftMargin(number("leftMargin", 0));
    page.setTopMargin(number("topMargin", 0));
    page.setRightMargin(number("rightMargin", 0));
    page.setBottomMargin(number("bottomMargin", 0));
    // Only the width is checked; margins may be any finite number.
    if (page.paperWidth() <= 0) fail(QStringLiteral("a largura do papel deve ser positiva"));
    while (m_xml.readNextStartElement()) {
      if (m_xml.name() != u"DataBand") unexpected();
      auto band = std::make_unique<DataBand>();
      readComponent(*band);
      band->setDataSetName(text("dataSet"));
      while (m_xml.readNextStartElement()) {
        if (m_xml.name() != u"Memo") unexpected();
        auto memo = std::make_unique<ReportMemo>();
        readComponent(*memo);
        if (const QString family = text("fontFamily"); !family.isEmpty()) memo->setFontFamily(family);
        // A missing fontSize keeps the memo's default of 8 points. Zero or less fails.
        memo->setFontSize(number("fontSize", memo->fontSize()));
        if (memo->fontSize() <= 0) fail(QStringLiteral("tamanho de fonte inválido"));
        const QString markup = text("markup");
        if (!markup.isEmpty() && markup != u"bold" && markup != u"none")
          fail(QStringLiteral("markup deve ser \"bold\" ou \"none\""));
        // Bold tags are on unless markup is exactly "none".
        memo->setBoldTags(markup != u"none");
        // The memo's text is the element's text content, and a child element inside it fails.
        // Reading it also consumes the end tag, so no skip is needed.
        memo->setText(m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        band->addChild(std::move(memo));
      }
      page.addChild(std::move(band));
    }
  }

  void readComponent(ReportComponent& c) {
    c.setName(text("name"));
    c.setLeft(number("left", 0));
    c.setTop(number("top", 0));
    c.setWidth(number("width", 0));
    c.setHeight(number("height", 0));
    const QString stretch = text("stretch");
    if (!stretch.isEmpty() && stretch != u"true" && stretch != u"false")
      fail(QStringLiteral("stretch deve ser \"true\" ou \"false\""));
    // Stretch is on unless the attribute is exactly "false".
    c.setStretch(stretch != u"false");
  }

  QString text(const char* attribute) const {
    return m_xml.attributes().value(QLatin1StringView(attribute)).toString();
  }

  // A missing or empty attribute gives the fallback. Anything else must parse as a finite double,
  // so "abc" or "inf" fails.
  double number(const char* attribute, double fallback) {
    const QStringView value = m_xml.attributes().value(QLatin1StringView(attribute));
    if (value.isEmpty()) return fallback;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !qIsFinite(v)) fail(QStringLiteral("valor inválido em %1=\"%2\"").arg(QLatin1StringView(attribute), value));
    return v;
  }

  // A whole count (a fraction is cut off); one that does not fit in an int is refused.
  int integer(const char* attribute, int fallback) {
    // The range check comes before the cast, so copies="2.7" gives 2 and copies="3e10" fails.
    const double v = number(attribute, fallback);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
      fail(QStringLiteral("valor inválido em %1=\"%2\"")
               .arg(QLatin1StringView(attribute), m_xml.attributes().value(QLatin1StringView(attribute))));
    return static_cast<int>(v);
  }

  [[noreturn]] void unexpected() { fail(QStringLiteral("elemento inesperado <%1>").arg(m_xml.name())); }

  [[noreturn]] void fail(const QString& why) {
    throw Error(QStringLiteral("Modelo de relatório inválido \"%1\" (linha %2): %3")
                    .arg(m_source)
                    .arg(m_xml.lineNumber())
                    .arg(why));
  }

  QXmlStreamReader m_xml;
  QString m_source;
};

}  // namespace

void Report::loadFromXml(const QByteArray& xml, const QString& sourceName) {
  // Clearing before and after a failed read leaves an empty report, never a half-loaded one. The
  // source name is stored only on success.
  clear();
  try {
    TemplateReader(xml, sourceName).read(*this);
  } catch (...) {
    clear();
    throw;
  }
  m_fileName = sourceName;
}

// Returns false only for a missing file when raiseIfMissing is false. An unreadable or invalid
// file always throws, and the report is cleared first in every case.
bool Report::loadFromFile(const QString& fileName, bool raiseIfMissing) {
  clear();
  QFile file(fileName);
  if (!QFileInfo(file).isFile()) {
    if (raiseIfMissing) throw Error(QStringLiteral("O modelo de relatório \"%1\" não foi encontrado").arg(fileName));
    return false;
  }
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Não foi possível ler o modelo de relatório \"%1\": %2").arg(fileName, file.errorString()));
  loadFromXml(file.readAll(), fileName);
  return true;
}

}  // namespace impresso
