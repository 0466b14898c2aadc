// The command forms that work on a store's files take "--store-folder", and test-print takes the
// paper of the print settings unless "--paper" is given.
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "common/error.h"

using namespace impresso;
using namespace impresso::cli;

namespace {

QStringList words(const char* line) { return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts); }

TEST(StoreFolderOptionsTest, RenderTestPrintAndStatusTakeTheStoreFolder) {
  const struct {
    const char* line;
    bool storeFolder;
  } cases[] = {
      {"render --code 12 --out a.pdf --store-folder", true},
      {"render --store-folder --order p.json --out a.pdf", true},
      {"render --code 12 --out a.pdf", false},
      {"test-print Balcao --store-folder", true},
      {"test-print Balcao", false},
      {"status --store-folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parseCommandLine(words(c.line)).storeFolder, c.storeFolder);
  }
}

TEST(StoreFolderOptionsTest, StoreFolderIsAFlagGivenOnce) {
  for (const char* line :
       {"render --code 12 --out a.pdf --store-folder --store-folder",
        "render --code 12 --out a.pdf --store-folder=x", "test-print Balcao --store-folder=x"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(parseCommandLine(words(line)), std::exception);
  }
}

TEST(StoreFolderOptionsTest, TestPrintPaperIsTheSettingsUnlessGiven) {
  EXPECT_FALSE(parseCommandLine(words("test-print Balcao")).testPrint.paperWidth.has_value());
  EXPECT_EQ(parseCommandLine(words("test-print Balcao --paper 58")).testPrint.paperWidth, 58);
}

// A port pasted with blanks around it is stored as the number alone; empty stays the default.
TEST(StoreFolderOptionsTest, ConfigurePortLosesItsBlanks) {
  for (const auto& [given, stored] : {std::pair{"80 ", "80"}, std::pair{" 3306", "3306"}, std::pair{"", ""}}) {
    SCOPED_TRACE(given);
    const Command command = parseCommandLine({"configure", "--port", QString::fromUtf8(given)});
    ASSERT_TRUE(command.configure.port.has_value());
    EXPECT_EQ(*command.configure.port, QString::fromUtf8(stored));
  }
}

}  // namespace
