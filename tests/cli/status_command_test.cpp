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
  void writeFile(const QByteArray& contents) {
    QFile file(dir.filePath(QString::fromLatin1(kStatusFileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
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
      {"running, current", ServiceState::Online, 5, kServicePid, 0, "está em execução (processo 4242)"},
      {"running, no connection", ServiceState::NoConnection, 5, kServicePid, 0, "SEM CONEXÃO"},
      {"stuck in a cycle", ServiceState::Online, 900, kServicePid, 4, "não grava seu estado há 900 s"},
      {"crashed", ServiceState::Online, 5, 0, 3, "não está em execução nesta pasta"},
      {"another folder's service", ServiceState::Online, 5, 77, 3, "não está em execução nesta pasta"},
      {"switched off in the window", ServiceState::Off, 5, kServicePid, 3, "não está em execução"},
      {"never ran here", std::nullopt, 0, 0, 3, "nenhum estado gravado"},
      {"never ran here, another folder's service runs", std::nullopt, 0, 77, 3, "nenhum estado gravado"},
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

// The JSON is an interface: its schema, the same keys for a file of any service version, the
// verdict and the exit code a script acts on.
TEST_F(StatusCommandTest, JsonCarriesItsSchemaTheVerdictAndTheStatus) {
  writeStatus(ServiceState::Online, 900);
  const StatusAnswer answer = ask(kServicePid, true);
  EXPECT_EQ(answer.exitCode, 4);
  const QJsonObject o = QJsonDocument::fromJson(answer.out.toUtf8()).object();
  EXPECT_EQ(o.keys(), (QStringList{"exit_code", "folder", "message", "running", "schema", "stale", "status"}));
  EXPECT_EQ(o.value("schema").toInt(), kStatusOutputSchema);
  EXPECT_EQ(o.value("exit_code").toInt(), 4);
  EXPECT_TRUE(o.value("running").toBool());
  EXPECT_TRUE(o.value("stale").toBool());
  EXPECT_EQ(o.value("status").toObject().value("printed_today").toInt(), 17);
  EXPECT_EQ(o.value("status").toObject().value("printers").toArray().at(0).toObject().value("ready"), false);

  // An older service's file (no schema, a key it did not write yet) comes out with today's keys.
  const QStringList keys = o.value("status").toObject().keys();
  QJsonObject older = o.value("status").toObject();
  older.remove("schema");
  older.remove("failures_waiting");
  older.insert("updated", kNow.addSecs(-5).toUTC().toString(Qt::ISODateWithMs));
  writeFile(QJsonDocument(older).toJson());
  const StatusAnswer converted = ask(kServicePid, true);
  EXPECT_EQ(converted.exitCode, 0) << converted.out.toStdString();
  const QJsonObject c = QJsonDocument::fromJson(converted.out.toUtf8()).object().value("status").toObject();
  EXPECT_EQ(c.keys(), keys);
  EXPECT_EQ(c.value("schema").toInt(), kStatusSchema);
  EXPECT_TRUE(c.value("failures_waiting").isNull());
}

// A status file that cannot be read says that nothing sure can be said (4), never that the
// service runs or that it is stopped: a damaged file, one of a newer service, a folder in its place.
TEST_F(StatusCommandTest, AnUnreadableStatusIsUnknown) {
  const QString file = dir.filePath(QString::fromLatin1(kStatusFileName));
  struct Case {
    const char* what;
    QByteArray contents;  // empty: a folder in the file's place
    const char* says;
  };
  const Case cases[] = {
      {"cut short", "{\"pid\": 4242, \"state\": \"onl", "arquivo de estado inválido"},
      {"newer service", "{\"schema\": 7, \"pid\": 4242, \"state\": \"online\"}", "esquema 7"},
      {"a folder", {}, "Não é possível dizer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(file).removeRecursively();
    QFile::remove(file);
    if (c.contents.isEmpty())
      ASSERT_TRUE(QDir().mkpath(file));
    else
      writeFile(c.contents);
    for (const qint64 holder : {qint64(0), kServicePid}) {
      const StatusAnswer text = ask(holder);
      EXPECT_EQ(text.exitCode, 4);
      EXPECT_TRUE(text.out.contains(QString::fromUtf8(c.says))) << text.out.toStdString();
      const QJsonObject j = QJsonDocument::fromJson(ask(holder, true).out.toUtf8()).object();
      EXPECT_FALSE(j.value("running").toBool());
      EXPECT_TRUE(j.value("status").isNull());
      EXPECT_EQ(j.value("exit_code").toInt(), 4);
    }
  }
}

}  // namespace
