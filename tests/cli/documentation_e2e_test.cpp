// The help, the manual page and the bash completion say the same: the page made by the build from
// the help renders without a warning and names every form and option of `impresso --help`, and
// the completion offers each command's options as the help lists them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <vector>

#include "cli/cli_program.h"

using clitest::ProgramRun;
using clitest::runImpresso;

namespace {

const QString kManualPageTool = QStringLiteral(IMPRESSO_BINARY_DIR "/dist/impresso-manual-page");
const QString kCompletion = QStringLiteral(IMPRESSO_SOURCE_DIR "/dist/impresso.bash-completion");

struct Output {
  int exitCode = -1;
  QString out, err;
};

Output runTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

QSet<QString> optionsIn(const QString& text) {
  static const QRegularExpression option(QStringLiteral("--[a-z][a-z0-9-]*[a-z0-9]"));
  QSet<QString> found;
  for (const QRegularExpressionMatch& m : option.globalMatch(text)) found.insert(m.captured());
  return found;
}

// The part of the help about one command: from "command:" at the margin to the next blank line.
QString helpSection(const QString& help, const QString& command) {
  const qsizetype start = help.indexOf(u'\n' + command + QStringLiteral(": "));
  if (start < 0) return {};
  const qsizetype end = help.indexOf(QStringLiteral("\n\n"), start + 1);
  return help.mid(start, end - start);
}

// What the completion offers for the words typed so far (the last one is being completed).
QStringList complete(const QStringList& words) {
  const QString script = QStringLiteral(
      "source /usr/share/bash-completion/bash_completion\n"
      "source \"$1\"\n"
      "shift\n"
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
      "_impresso\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  const Output r = runTool(QStringLiteral("bash"), QStringList{"-c", script, "bash", kCompletion} + words);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  QStringList offered = r.out.split(u'\n', Qt::SkipEmptyParts);
  offered.sort();
  return offered;
}

// The options a help text describes in an entry of their own ("  --option ...").
QSet<QString> entryOptions(const QString& help) {
  static const QRegularExpression entry(QStringLiteral("^  (--[a-z][a-z0-9-]*[a-z0-9])"),
                                        QRegularExpression::MultilineOption);
  QSet<QString> found;
  for (const QRegularExpressionMatch& m : entry.globalMatch(help)) found.insert(m.captured(1));
  return found;
}

// The options the page sets as an entry's bold term (".TP" then "\fB--option VALUE\fR").
QSet<QString> pageEntryOptions(const QString& page) {
  // The option and at most its value's name, or its optional value ("[=VALUE]"): a term that
  // runs on into its text is no entry.
  static const QRegularExpression term(
      QStringLiteral("^\\.TP\n\\\\fB\\\\-\\\\-((?:[a-z0-9]|\\\\-)+)(?: [^ \\\\]+|\\[=[^ \\]\\\\]+\\])?\\\\fR$"),
                                       QRegularExpression::MultilineOption);
  QSet<QString> found;
  for (const QRegularExpressionMatch& m : term.globalMatch(page))
    found.insert(QStringLiteral("--") + m.captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-")));
  return found;
}

QString joined(const QSet<QString>& set) { return QStringList(set.begin(), set.end()).join(' '); }

// Both pages render without a warning, name every form and option of `impresso --help`, each
// option the help describes as an entry of its own in the page too, and have a command's sections.
TEST(DocumentationTest, ManualPagesAreTheHelpAndRenderCleanly) {
  QTemporaryDir dir;
  const ProgramRun help = runImpresso({"--help"}, dir.path());
  ASSERT_EQ(help.exitCode, 0);
  ASSERT_TRUE(entryOptions(help.out).contains("--metrics-dir"));

  struct Case {
    const char* language;
    std::vector<const char*> parts;
  };
  const Case cases[] = {
      {"en",
       {"NAME", "impresso - print service for a store's order receipts", "SYNOPSIS", "DESCRIPTION",
        "EXIT STATUS", "FILES", "ENVIRONMENT", "SEE ALSO",
        "impresso configure [--store-folder] [CONFIGURAÇÕES] [--show] [--check]", "status: the service does not run in this folder",
        "${XDG_DATA_HOME:-~/.local/share}/impresso", "wrong usage: unknown command or option"}},
      {"pt_BR",
       {"NOME", "impresso - serviço de impressão", "SINOPSE", "DESCRIÇÃO", "CÓDIGOS DE SAÍDA", "ARQUIVOS",
        "AMBIENTE", "impresso configure [--store-folder] [CONFIGURAÇÕES] [--show] [--check]",
        "impresso test-print FILA [--paper 58|80] [--template MODELO.fr3]",
        "${XDG_DATA_HOME:-~/.local/share}/impresso", "XDG_CONFIG_HOME",
        "uso incorreto: comando ou opção desconhecida"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const QString page = dir.filePath(QStringLiteral("impresso.%1.1").arg(c.language));
    const Output made = runTool(kManualPageTool, {c.language, page, "13 Dec 2026"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile source(page);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString roff = QString::fromUtf8(source.readAll());

    // groff's own warnings (-ww), as man --warnings and lintian ask for them.
    const Output text =
        runTool(QStringLiteral("groff"), {"-man", "-Tutf8", "-K", "utf8", "-ww", "-P-cbou", page});
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.err, "");

    const QSet<QString> missing = optionsIn(help.out) - optionsIn(text.out);
    EXPECT_TRUE(missing.isEmpty()) << joined(missing).toStdString();
    const QSet<QString> notEntries = entryOptions(help.out) - pageEntryOptions(roff);
    EXPECT_TRUE(notEntries.isEmpty()) << "not an entry of their own: " << joined(notEntries).toStdString();
    for (const char* part : c.parts) EXPECT_TRUE(text.out.contains(QString::fromUtf8(part))) << part;
    // The page names every user's folders, not those of the user who built it.
    EXPECT_FALSE(text.out.contains(QDir::homePath() + '/')) << QDir::homePath().toStdString();
  }
}

TEST(DocumentationTest, CompletionOffersWhatTheHelpLists) {
  const ProgramRun help = runImpresso({"--help"}, QDir::tempPath());
  ASSERT_EQ(help.exitCode, 0);
  for (const char* command : {"render", "test-print", "configure", "status"}) {
    const QSet<QString> listed = optionsIn(helpSection(help.out, command));
    ASSERT_FALSE(listed.isEmpty()) << command;
    const QStringList offered = complete({"impresso", command, "--"});
    const QSet<QString> missing = listed - QSet<QString>(offered.begin(), offered.end());
    EXPECT_TRUE(missing.isEmpty()) << command << ": "
                                   << QStringList(missing.begin(), missing.end()).join(' ').toStdString();
  }

  struct Case {
    QStringList words;
    QStringList offered;
  };
  const Case cases[] = {
      {{"impresso", "con"}, {"configure"}},
      {{"impresso", "--headless", "--"}, {"--metrics-dir", "--store-folder"}},
      {{"impresso", "configure", "--esc"}, {"--escpos1", "--escpos2", "--escpos3"}},
      {{"impresso", "configure", "--summary2", ""}, {"0", "1"}},
      {{"impresso", "configure", "--paper", ""}, {"58", "80"}},
      {{"impresso", "configure", "--store-id", ""}, {}},
      {{"impresso", "render", "--code", "7", "--su"}, {"--summary"}},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.words), c.offered) << c.words.join(' ').toStdString();
}

}  // namespace
