#pragma once
// What a report reads: queries (rows of named fields, owned by the caller) and the data set
// adaptors that present a query to a report under a user name.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace impresso {

// A query as the report engine sees it: a cursor over rows of named text fields. Field names
// compare without regard to letter case.
class TReportQuery {
 public:
  virtual ~TReportQuery() = default;
  // The component name (used to name adaptors).
  virtual QString name() const = 0;
  virtual bool isOpen() const = 0;
  virtual void open() = 0;
  virtual void close() = 0;
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
  virtual bool hasField(const QString& field) const = 0;
  // The field's value in the current row; throws Error for an unknown field or no current row.
  virtual QString fieldText(const QString& field) const = 0;
};

// A query held in memory (the receipt's one-row data set, tests).
class TMemoryQuery : public TReportQuery {
 public:
  TMemoryQuery(QString name, QStringList fields, QVector<QStringList> rows = {});

  void appendRow(const QStringList& values);
  int rowCount() const { return static_cast<int>(rows_.size()); }
  int openCount() const { return openCount_; }
  int closeCount() const { return closeCount_; }

  QString name() const override { return name_; }
  bool isOpen() const override { return open_; }
  void open() override;
  void close() override;
  void first() override { row_ = 0; }
  void next() override;
  bool eof() const override { return !open_ || row_ >= rows_.size(); }
  bool hasField(const QString& field) const override;
  QString fieldText(const QString& field) const override;

 private:
  QString name_;
  QStringList fields_;
  QVector<QStringList> rows_;
  qsizetype row_ = 0;
  bool open_ = true;
  int openCount_ = 0;
  int closeCount_ = 0;
};

// Presents a query to a report under a user name. It never owns the query; with openDataSource
// the report opens a closed query itself.
class TReportDataSet : public QObject {
  Q_OBJECT
 public:
  explicit TReportDataSet(QObject* owner = nullptr);
  ~TReportDataSet() override;

  const QString& userName() const { return userName_; }
  void setUserName(const QString& name) { userName_ = name; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool value) { enabled_ = value; }
  bool openDataSource() const { return openDataSource_; }
  void setOpenDataSource(bool value) { openDataSource_ = value; }
  TReportQuery* query() const { return query_; }
  void setQuery(TReportQuery* query);

  void open();
  void close();

 private:
  QString userName_;
  bool enabled_ = false;
  bool openDataSource_ = false;
  TReportQuery* query_ = nullptr;
};

}  // namespace impresso
