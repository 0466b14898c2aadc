// The command `impresso` as built: a small program that maps none of the service's libraries, and
// that hands every form it does not run itself to the service program beside it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "build_config.h"
#include "cli/cli_program.h"

namespace {

using clitest::kProgram;
using clitest::runImpresso;

// The shared libraries the dynamic loader maps for a program (its whole closure), by file name.
QStringList mappedLibraries(const QString& program) {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {program});
  if (!ldd.waitForFinished(60000) || ldd.exitCode() != 0) return {};
  static const QRegularExpression name(QStringLiteral("^\\s*(\\S+\\.so[.0-9]*)"),
                                       QRegularExpression::MultilineOption);
  QStringList out;
  for (const auto& m : name.globalMatch(QString::fromLocal8Bit(ldd.readAllStandardOutput())))
    out << m.captured(1);
  return out;
}

bool maps(const QStringList& libraries, const QString& prefix) {
  return std::any_of(libraries.begin(), libraries.end(),
                     [&](const QString& l) { return l.startsWith(prefix); });
}

const QStringList kServiceLibraries = {"libQt6Gui",  "libQt6Widgets", "libQt6PrintSupport",
                                       "libmariadb", "libsqlcipher",  "libcups"};

TEST(CommandProgram, MapsNoneOfTheServicesLibraries) {
  const QStringList command = mappedLibraries(kProgram);
  ASSERT_TRUE(maps(command, "libQt6Core")) << command.join(' ').toStdString();
  for (const QString& library : kServiceLibraries)
    EXPECT_FALSE(maps(command, library))
        << library.toStdString() << " in " << command.join(' ').toStdString();

  // The service program beside it is where they went: the check reads what it means to.
  const QStringList service = mappedLibraries(QStringLiteral(IMPRESSO_BINARY_DIR "/src/app/") +
                                              QString::fromLatin1(impresso::build::kServiceFromCommand));
  for (const QString& library : kServiceLibraries)
    EXPECT_TRUE(maps(service, library))
        << library.toStdString() << " not in " << service.join(' ').toStdString();
}

// Found from the command's own file, not from PATH: a copy of the command elsewhere finds none and
// says so, with the failure's exit code.
TEST(CommandProgram, WithoutTheServiceProgramSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString copy = dir.filePath("impresso");
  ASSERT_TRUE(QFile::copy(kProgram, copy));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PATH", QStringLiteral(IMPRESSO_BINARY_DIR "/src/libexec/impresso:") + env.value("PATH"));
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir.path());
  p.start(copy, {"--headless"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains("impresso: não foi possível iniciar " + dir.path())) << err.toStdString();
  EXPECT_TRUE(err.contains("impresso-service")) << err.toStdString();

  // What the command runs itself still works there.
  p.start(copy, {"--version"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
            QStringLiteral("impresso %1\n").arg(impresso::build::kVersion));
}

// A form the command hands over runs in the service program with the same arguments and folder.
TEST(CommandProgram, HandsTheOtherFormsToTheServiceProgram) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const clitest::ProgramRun r = runImpresso({"configure", "--show"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("Pasta: " + dir.path() + "\n")) << r.out.toStdString();
}

}  // namespace
