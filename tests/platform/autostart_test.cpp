// The session's autostart entry: written where the session looks for it, read back as on or off,
// and no folder or program name can add a key or a field code to it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "platform/autostart.h"
#include "support/temp_env.h"

using namespace impresso;

namespace {

QString keyValue(const QString& entry, const QString& key) {
  for (const QString& line : entry.split(u'\n'))
    if (line.startsWith(key + u'=')) return line.mid(key.size() + 1);
  return {};
}

TEST(Autostart, ExecAndPathAreQuotedAndEscaped) {
  struct Case {
    QString program, folder, exec, path;
  };
  const Case cases[] = {
      {"/usr/bin/impresso", "/home/loja/.local/share/impresso", "\"/usr/bin/impresso\"",
       "/home/loja/.local/share/impresso"},
      {"/opt/Impresso 2/impresso", "/home/loja/Pizzaria Bella", "\"/opt/Impresso 2/impresso\"",
       "/home/loja/Pizzaria Bella"},
      // Quotes, $, ` and \ escaped inside the quotes, then the backslashes escaped as in any value.
      {"/opt/a\"b$c`d\\e", "/tmp/x", "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\"", "/tmp/x"},
      // % would start a field code.
      {"/opt/100%/impresso", "/tmp/100%", "\"/opt/100%%/impresso\"", "/tmp/100%"},
      // A line break in a folder name cannot start another key.
      {"/usr/bin/impresso", "/tmp/a\nHidden=true", "\"/usr/bin/impresso\"", "/tmp/a\\nHidden=true"},
  };
  for (const Case& c : cases) {
    const QString entry = autostart::entryText(c.program, c.folder);
    EXPECT_EQ(keyValue(entry, "Exec"), c.exec) << c.program.toStdString();
    EXPECT_EQ(keyValue(entry, "Path"), c.path) << c.folder.toStdString();
    EXPECT_EQ(keyValue(entry, "Hidden"), "");
    EXPECT_EQ(keyValue(entry, "Type"), "Application");
  }
}

TEST(Autostart, EnableAndDisableInTheUsersConfigFolder) {
  testsupport::ScopedWorkDir work;  // XDG_CONFIG_HOME in the test's folder
  EXPECT_TRUE(autostart::entryPath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
  EXPECT_FALSE(autostart::isEnabled());

  autostart::enable("/usr/bin/impresso", work.path());
  EXPECT_TRUE(autostart::isEnabled());
  QFile file(autostart::entryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(keyValue(QString::fromUtf8(file.readAll()), "Path"), work.path());
  file.close();

  autostart::disable();
  EXPECT_FALSE(autostart::isEnabled());
  EXPECT_FALSE(QFileInfo::exists(autostart::entryPath()));
  autostart::disable();  // nothing to remove is no failure

  // The desktop's own way to switch an entry off is respected.
  autostart::enable("/usr/bin/impresso", work.path());
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("Hidden=true\n");
  file.close();
  EXPECT_FALSE(autostart::isEnabled());
}

}  // namespace
