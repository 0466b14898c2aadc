/*
 * Turns the help text into roff man macros by reading its layout line by line. manualPage walks
 * the lines and picks, for each one, synopsis, section, subsection, paragraph text, entry or
 * continuation. Writer collects the macro lines and tracks whether a .PP paragraph is open, so
 * that consecutive text lines share one paragraph until a blank line, a section or an entry closes
 * it. wordsOf supplies the fixed headings in the page's language, and escaped makes each copied
 * help line literal roff text.
 */
#include "cli/manual_page.h"

#include <QRegularExpression>
#include <QStringList>

namespace impresso::cli {
namespace {

// Text for roff: backslashes and minus signs escaped, a leading dot or quote kept as text.
QString escaped(QString text) {
  // Backslashes go first: if minus signs were escaped first, the backslash of each "\-" would then
  // become "\e-".
  text.replace(u'\\', QLatin1String("\\e"));
  text.replace(u'-', QLatin1String("\\-"));
  // Roff reads a line starting with '.' or '\'' as a request; the zero-width \& in front makes it
  // print instead, so ".profile" becomes "\&.profile".
  if (text.startsWith(u'.') || text.startsWith(u'\'')) text.prepend(QLatin1String("\\&"));
  return text;
}

// The page's own words around the help's sections.
struct PageWords {
  const char* manualTitle;
  const char* name;
  const char* summary;
  const char* usage;
  const char* synopsis;
  const char* description;
  const char* seeAlso;
};

// Both word sets are built once. Any language other than English gets the Portuguese words.
const PageWords& wordsOf(ManualLanguage language) {
  static const PageWords english{"User Commands", "NAME", "print service for a store's order receipts",
                                 "Usage:", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"};
  static const PageWords portuguese{"Comandos do usuário", "NOME",
                                    "serviço de impressão dos comprovantes de pedidos de uma loja",
                                    "Uso:", "SINOPSE", "DESCRIÇÃO", "VEJA TAMBÉM"};
  return language == ManualLanguage::English ? english : portuguese;
}

// An entry is indented by exactly two spaces: "  --json  text" is one, while a line indented
// further is a continuation.
bool isEntry(const QString& line) { return line.startsWith(QLatin1String("  ")) && !line.at(2).isSpace(); }

class Writer {
 public:
  void section(const QString& title) {
    // Section titles are upper-cased and not escaped. A section ends any open paragraph, so the
    // next text line opens a fresh .PP.
    m_out << QStringLiteral(".SH ") + title.toUpper();
    m_inParagraph = false;
  }
  void subsection(const QString& title) {
    m_out << QStringLiteral(".SS ") + escaped(title);
    m_inParagraph = false;
  }
  void text(const QString& line) {
    // Only the first line of a paragraph emits .PP; later text lines join it because roff fills
    // them.
    if (!m_inParagraph) m_out << QStringLiteral(".PP");
    m_inParagraph = true;
    m_out << escaped(line.trimmed());
  }
  // "  term  text": the term in bold, the text (if any) below it.
  void entry(const QString& line) {
    // The term is the shortest run after the two-space indent that is followed by two or more
    // spaces, and the rest is the text. For example, "  --json   mostra JSON" gives the term
    // "--json" and the text "mostra JSON", while a term standing alone gives only capture 1.
    static const QRegularExpression split(QStringLiteral("^  (\\S.*?)(?:\\s{2,}(\\S.*))?$"));
    const QRegularExpressionMatch m = split.match(line);
    m_out << QStringLiteral(".TP") << QStringLiteral("\\fB%1\\fR").arg(escaped(m.captured(1)));
    if (!m.captured(2).isEmpty()) m_out << escaped(m.captured(2));
    // The .TP body may go on in continuation lines, so no paragraph is marked open; the next
    // margin line starts its own .PP.
    m_inParagraph = false;
  }
  void continuation(const QString& line) { m_out << escaped(line.trimmed()); }
  void verbatim(const QStringList& lines) {
    m_out << QStringLiteral(".nf");
    // Synopsis lines lose their two-space indent, and .nf/.fi keep their line breaks instead of
    // filling them.
    for (const QString& line : lines) m_out << escaped(line.mid(2));
    m_out << QStringLiteral(".fi");
  }
  void endBlock() { m_inParagraph = false; }
  void raw(const QString& line) { m_out << line; }
  QString result() const { return m_out.join(u'\n') + u'\n'; }

 private:
  QStringList m_out;
  bool m_inParagraph = false;
};

}  // namespace

QString manualPage(const QString& help, const QString& version, const QString& date, ManualLanguage language) {
  const PageWords& words = wordsOf(language);
  // A heading is a margin line ending in its only colon, e.g. "Opções:". A command line is a
  // lowercase word, then ": " and text. The heading test runs first.
  static const QRegularExpression heading(QStringLiteral("^(\\S[^:]*):$"));
  static const QRegularExpression command(QStringLiteral("^([a-z][a-z-]*): (.*)$"));
  Writer w;
  w.raw(QStringLiteral(".TH IMPRESSO 1 \"%1\" \"impresso %2\" \"%3\"")
            .arg(date, version, QString::fromUtf8(words.manualTitle)));
  // Paths and option names are typed as printed: never hyphenated, never stretched.
  w.raw(QStringLiteral(".nh"));
  w.raw(QStringLiteral(".ad l"));
  w.section(QString::fromUtf8(words.name));
  w.raw(QStringLiteral("impresso \\- ") + QString::fromUtf8(words.summary));

  // Blank lines carry meaning: they end a paragraph and bound the synopsis.
  const QStringList lines = help.split(u'\n');
  bool described = false;  // the text after the synopsis opens the description
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    if (line.isEmpty()) {
      w.endBlock();
      continue;
    }
    // The usage line itself is dropped. The lines up to the next blank one become the synopsis,
    // and i moves past them so the loop does not read them again.
    if (line == QLatin1String(words.usage)) {
      QStringList synopsis;
      while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty()) synopsis << lines.at(++i);
      w.section(QString::fromUtf8(words.synopsis));
      w.verbatim(synopsis);
      continue;
    }
    if (const QRegularExpressionMatch m = heading.match(line); m.hasMatch()) {
      w.section(m.captured(1));
      described = true;
      continue;
    }
    // The first margin line that is neither usage nor a heading opens DESCRIPTION, unless a
    // heading has already opened a section.
    if (!line.at(0).isSpace()) {
      if (!described) {
        w.section(QString::fromUtf8(words.description));
        described = true;
      }
      if (const QRegularExpressionMatch m = command.match(line); m.hasMatch()) {
        w.subsection(m.captured(1));
        w.text(m.captured(2));
      } else {
        w.text(line);
      }
      continue;
    }
    // For indented lines, a two-space term starts an entry, and anything else continues the open
    // paragraph or entry.
    if (isEntry(line))
      w.entry(line);
    else
      w.continuation(line);
  }
  // SEE ALSO closes every page, whatever the help contains.
  w.section(QString::fromUtf8(words.seeAlso));
  w.raw(QStringLiteral("\\fBlpadmin\\fR(8), \\fBlpstat\\fR(1), \\fBsystemctl\\fR(1)"));
  return w.result();
}

}  // namespace impresso::cli
