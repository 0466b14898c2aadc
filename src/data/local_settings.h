#pragma once
// The local settings database: the remote connection record and the store's appearance, kept in
// an SQLCipher file in the working directory. Opened once at start-up; values are held in memory
// for the run and written only by SaveConn and SaveConfig.
#include <QString>
#include <functional>
#include <memory>

#include "entities/conn.h"

namespace impresso {

class SqliteDb;
class SqliteQuery;

class LocalSettings {
 public:
  // The files, relative to the working directory.
  static constexpr const char* kSettingsFile = "settings.sdb";  // tables conn and partner
  static constexpr const char* kCompanionFile = "data.sdb";     // marks that set-up was done
  static constexpr const char* kLegacyFile = "data.DB";         // settings of an earlier release
  // Run on every opening.
  static const QString kSchema;

  LocalSettings();
  ~LocalSettings();
  LocalSettings(const LocalSettings&) = delete;
  LocalSettings& operator=(const LocalSettings&) = delete;

  // Opens the settings database in the working directory, doing the first-start and take-over
  // work, and reads the appearance. On failure returns false, keeps the message in openError()
  // and leaves the database closed: Color stays 0 unless it was read, Image and logo empty.
  bool open();
  bool isOpen() const { return FDb != nullptr; }
  const QString& openError() const { return FOpenError; }
  // Closes the database and forgets the cached record.
  void close();

  // The cached connection record, read on first use. Valid until the next SaveConn. A read
  // failure throws, and the empty record stays cached until the next SaveConn.
  TConn& Conn();
  // Hands the record to Value; when it returns true the record is stored (inserted with id 1
  // when its id is 0, updated otherwise). The cached record is dropped in any case after Value
  // returned true, also when storing fails.
  void SaveConn(const std::function<bool(TConn&)>& Value);
  // Stores Color, Image and logo in the partner table.
  void SaveConfig();

  quint32 Color() const { return FColor; }
  void setColor(quint32 value) { FColor = value; }
  const QString& Image() const { return FImage; }  // application icon file as Base64
  void setImage(const QString& value) { FImage = value; }
  const QString& logo() const { return Flogo; }  // logo PNG file as Base64
  void setLogo(const QString& value) { Flogo = value; }

  // Runs sql on the settings database and returns its rows; the caller owns the query.
  std::unique_ptr<SqliteQuery> CreateNewQuerySQLite(const QString& sql);

 private:
  void openSteps();
  SqliteDb& db();

  std::unique_ptr<SqliteDb> FDb;
  std::unique_ptr<TConn> FConn;
  quint32 FColor = 0;
  QString FImage;
  QString Flogo;
  QString FOpenError;
};

// Encrypts a plain SQLite file under key, replacing it atomically with the encrypted copy; a
// missing file is created as an encrypted database without tables. A file that does not read as
// plain SQLite (already encrypted, or damaged) is left alone and throws Error.
void encryptFileInPlace(const QString& path, const QByteArray& key);

}  // namespace impresso
