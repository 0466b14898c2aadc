// scripts/check-includes on small source trees: which includes break the layering of the libraries.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// exitCode stays -1 when the script does not finish in time, so a hang never reads as a pass.
struct CheckRun {
  int exitCode = -1;
  QString output;
};

// Creates the parent folders first: section(u'/', 0, -2) drops the last path part, so
// "x/src/db/a.cpp" gives "x/src/db". ASSERT_TRUE in a void function returns early if the file
// cannot be opened.
void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(path.section(u'/', 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// Five libraries: common <- db <- orders <- ui <- app (the program), each with files that keep the
// rules, so that a case adds the one file it is about.
class SourceTree {
 public:
  // The base tree must pass check() with no output. Cases add or rewrite one file, so any report
  // comes from that file.
  SourceTree() {
    write("src/common/CMakeLists.txt", "impresso_library(common DEPS Qt6::Core)\n");
    // The comment names a library the folder rule must not count.
    write("src/db/CMakeLists.txt",
          "# not impresso_orders: db stays a client layer\n"
          "impresso_library(db DEPS Qt6::Core\n"
          "                 impresso_common)\n"
          "target_compile_definitions(impresso_db PUBLIC impresso_orders_FLAG)\n");
    write("src/orders/CMakeLists.txt", "impresso_library(orders DEPS impresso_db)\n");
    write("src/ui/CMakeLists.txt", "impresso_library(ui DEPS Qt6::Widgets impresso_orders)\n");
    // The program is declared with add_executable and target_link_libraries rather than
    // impresso_library. Its includes of orders pass only through ui's dependencies.
    write("src/app/CMakeLists.txt",
          "add_executable(impresso main.cpp)\ntarget_link_libraries(impresso PRIVATE impresso_ui)\n");
    write("src/common/text.h", "#pragma once\n#include <QString>\n");
    // db/row.h is never written, yet the base tree passes, so an include of the library's own
    // folder is accepted.
    write("src/db/query.h", "#include \"db/row.h\"\n#include \"common/text.h\"\n");
    // orders reaches common only through db, a transitive dependency.
    write("src/orders/order.cpp", "#include \"common/text.h\"  // through db\n#include \"db/query.h\"\n");
    write("src/ui/window.cpp",
          "#include <QDialog>\n#include <QtWidgets/QLabel>\n#include \"common/text.h\"\n");
    write("src/app/main.cpp",
          "#include <QApplication>\n#include \"orders/order.h\"\n#include \"ui/window.h\"\n");
  }

  void write(const QString& relativePath, const QByteArray& content) {
    writeFile(m_dir.filePath(relativePath), content);
  }

  // Runs the script on this tree with --widgets set to the rule. Channels are merged, so output
  // holds both stdout and stderr.
  CheckRun check(const QString& widgetRule = QStringLiteral("fail")) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/check-includes"),
                  {QStringLiteral("--widgets=") + widgetRule, m_dir.path()});
    // Waits up to 60 s and returns a default CheckRun (exit code -1) on timeout.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
  }

 private:
  // Removed with the SourceTree, so each tree starts from the base files.
  QTemporaryDir m_dir;
};

TEST(CheckIncludesTest, TreeKeepingTheRulesPasses) {
  // Own folder, direct and transitive dependencies, an executable's links, widgets in ui and app.
  const CheckRun run = SourceTree().check();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_EQ(run.output, QString());
}

TEST(CheckIncludesTest, EachBrokenRuleFailsNamingTheFileAndLine) {
  struct Case {
    const char* file;
    QByteArray content;
    const char* expected;  // "" when the file keeps the rules
  };
  const Case cases[] = {
      {"src/db/query.cpp", "#include \"db/query.h\"\n#include \"orders/order.h\"\n",
       "src/db/query.cpp:2: includes \"orders/...\" but impresso_db does not depend on impresso_orders"},
      {"src/common/text.cpp", "  #  include \"ui/window.h\"\n",
       "src/common/text.cpp:1: includes \"ui/...\" but impresso_common does not depend on impresso_ui"},
      {"src/orders/view.h", "#include <QtWidgets/QLabel>\n",
       "src/orders/view.h:1: includes the widget header <QtWidgets/QLabel>; widgets belong in ui and app"},
      {"src/orders/preview.cpp", "#include <QPrinter>\n#include <QPrintPreviewDialog>\n",
       "src/orders/preview.cpp:2: includes the widget header <QPrintPreviewDialog>"},
      {"src/db/gui.cpp", "#include <QWidget>\n", "src/db/gui.cpp:1: includes the widget header <QWidget>"},
      {"src/db/app.cpp", "#include <QApplication>\n",
       "src/db/app.cpp:1: includes the widget header <QApplication>"},
      // Not ours, or not widgets: left alone.
      {"src/db/json.cpp", "#include \"rapidjson/document.h\"\n#include \"build_config.h\"\n", ""},
      {"src/orders/pdf.cpp", "#include <QPdfWriter>\n#include <QtPrintSupport/QPrinter>\n#include <QImage>\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh tree per case keeps the one added file as the only possible violation.
    SourceTree tree;
    tree.write(QString::fromLatin1(c.file), c.content);
    const CheckRun run = tree.check();
    if (*c.expected == '\0') {
      EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.expected))) << run.output.toStdString();
      // A single newline means exactly one reported line, so the case's one broken include is not
      // reported twice or joined by others.
      EXPECT_EQ(run.output.count(u'\n'), 1) << run.output.toStdString();
    }
  }
}

TEST(CheckIncludesTest, WidgetRuleCanOnlyWarn) {
  SourceTree tree;
  // Widget header outside ui and app: under "warn" it is reported with "warning:" and the exit
  // code stays 0.
  tree.write(QStringLiteral("src/orders/view.cpp"), "#include <QDialog>\n");
  const CheckRun warned = tree.check(QStringLiteral("warn"));
  EXPECT_EQ(warned.exitCode, 0);
  EXPECT_TRUE(warned.output.contains(
      QStringLiteral("src/orders/view.cpp:1: warning: includes the widget header <QDialog>")))
      << warned.output.toStdString();

  // A broken folder rule still fails.
  tree.write(QStringLiteral("src/common/up.h"), "#include \"db/query.h\"\n");
  // common does not depend on db, so this include breaks the folder rule. The warned view.cpp is
  // still in the tree.
  EXPECT_EQ(tree.check(QStringLiteral("warn")).exitCode, 1);
}

TEST(CheckIncludesTest, DependencyCycleEndsAndKeepsItsReach) {
  // common -> ui -> orders -> db -> common: every library of the cycle reaches all the others.
  SourceTree tree;
  // common now depends on ui, and ui reaches orders, db and common, closing the cycle.
  tree.write(QStringLiteral("src/common/CMakeLists.txt"), "impresso_library(common DEPS impresso_ui)\n");
  // These two includes go against the base order and pass only if reach is carried around the
  // whole cycle.
  tree.write(QStringLiteral("src/db/window_user.cpp"), "#include \"ui/window.h\"\n");
  tree.write(QStringLiteral("src/common/query_user.cpp"), "#include \"db/query.h\"\n");
  // A dependency walk that never ended would hit the 60 s timeout and give -1, failing the
  // exit-code check.
  const CheckRun run = tree.check();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

}  // namespace
