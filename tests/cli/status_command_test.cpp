// What `impresso status` makes of a store folder's status file and the process that holds the
// single-instance lock: running and current, stuck, stopped, another folder's service, or no
// readable status; for a person and for a script.
#include "cli/status_command.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli/command_line.h"
#include "service/service_status.h"

using namespace impresso;
using namespace impresso::cli;

namespace {

const QDateTime kNow(QDate(2026, 5, 4), QTime(12, 0));
constexpr qint64 kServicePid = 4242;

class StatusCommandTest : public ::testing::Test {
 protected:
  void writeStatus(ServiceState state, int secondsAgo) {
    ServiceStatus status;
    status.pid = kServicePid;
    status.state = state;
    status.updated = kNow.addSecs(-secondsAgo);
    status.connected = state == ServiceState::Online;
    status.printedToday = 17;
    status.printers = {{1, "Cozinha", "stopped", "sem papel", {"media-empty-error"}}};
    writeStatusFile(dir.filePath(QString::fromLatin1(kStatusFileName)), status);
  }
  StatusAnswer ask(qint64 lockHolder, bool json = false) {
    StatusOptions options;
    options.json = json;
    return statusAnswer(dir.path(), options, lockHolder, kNow);
  }

  QTemporaryDir dir;
};

TEST_F(StatusCommandTest, SaysWhetherTheFoldersServiceRunsAndIsCurrent) {
  struct Case {
    const char* what;
    std::optional<ServiceState> written;  // none: no status file
    int secondsAgo;
    qint64 lockHolder;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"running, current", ServiceState::Online, 5, kServicePid, kExitOk, "está em execução (processo 4242)"},
      {"running, no connection", ServiceState::NoConnection, 5, kServicePid, kExitOk, "SEM CONEXÃO"},
      {"stuck in a cycle", ServiceState::Online, 900, kServicePid, kExitFailure,
       "não grava seu estado há 900 s"},
      {"crashed", ServiceState::Online, 5, 0, kExitFailure, "não está em execução nesta pasta"},
      {"another folder's service", ServiceState::Online, 5, 77, kExitFailure,
       "não está em execução nesta pasta"},
      {"switched off in the window", ServiceState::Off, 5, kServicePid, kExitFailure, "não está em execução"},
      {"never ran here", std::nullopt, 0, 0, kExitFailure, "nenhum estado gravado"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(dir.filePath(QString::fromLatin1(kStatusFileName)));
    if (c.written) writeStatus(*c.written, c.secondsAgo);
    const StatusAnswer answer = ask(c.lockHolder);
    EXPECT_EQ(answer.exitCode, c.exitCode);
    EXPECT_TRUE(answer.out.contains(QString::fromUtf8(c.says))) << answer.out.toStdString();
    // The last status is shown whatever the verdict.
    EXPECT_EQ(answer.out.contains("Impressora 1: Cozinha — sem papel (media-empty-error)"),
              c.written.has_value())
        << answer.out.toStdString();
  }
}

TEST_F(StatusCommandTest, JsonCarriesTheVerdictAndTheStatusAsWritten) {
  writeStatus(ServiceState::Online, 900);
  const StatusAnswer answer = ask(kServicePid, true);
  EXPECT_EQ(answer.exitCode, kExitFailure);
  const QJsonObject o = QJsonDocument::fromJson(answer.out.toUtf8()).object();
  EXPECT_TRUE(o.value("running").toBool());
  EXPECT_TRUE(o.value("stale").toBool());
  EXPECT_EQ(o.value("status").toObject().value("printed_today").toInt(), 17);
  EXPECT_EQ(o.value("status").toObject().value("printers").toArray().at(0).toObject().value("ready"), false);

  // A damaged file is said so, as no status, never as a running service.
  QFile file(dir.filePath(QString::fromLatin1(kStatusFileName)));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{\"pid\": 4242, \"state\": \"onl");
  file.close();
  const StatusAnswer damaged = ask(kServicePid, true);
  EXPECT_EQ(damaged.exitCode, kExitFailure);
  const QJsonObject d = QJsonDocument::fromJson(damaged.out.toUtf8()).object();
  EXPECT_FALSE(d.value("running").toBool());
  EXPECT_TRUE(d.value("status").isNull());
  EXPECT_TRUE(d.value("message").toString().contains("arquivo de estado inválido"))
      << damaged.out.toStdString();
}

}  // namespace
