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
class ReportQuery {
 public:
  virtual ~ReportQuery() = default;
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
class MemoryQuery : public ReportQuery {
 public:
  MemoryQuery(QString name, QStringList fields, QVector<QStringList> rows = {});

  void appendRow(const QStringList& values);
  int rowCount() const { return static_cast<int>(m_rows.size()); }
  int openCount() const { return m_openCount; }
  int closeCount() const { return m_closeCount; }

  QString name() const override { return m_name; }
  bool isOpen() const override { return m_open; }
  void open() override;
  void close() override;
  void first() override { m_row = 0; }
  void next() override;
  bool eof() const override { return !m_open || m_row >= m_rows.size(); }
  bool hasField(const QString& field) const override;
  QString fieldText(const QString& field) const override;

 private:
  QString m_name;
  QStringList m_fields;
  QVector<QStringList> m_rows;
  qsizetype m_row = 0;
  bool m_open = true;
  int m_openCount = 0;
  int m_closeCount = 0;
};

// Presents a query to a report under a user name. It never owns the query; with openDataSource
// the report opens a closed query itself.
class ReportDataSet : public QObject {
  Q_OBJECT
 public:
  explicit ReportDataSet(QObject* owner = nullptr);
  ~ReportDataSet() override;

  const QString& userName() const { return m_userName; }
  void setUserName(const QString& name) { m_userName = name; }
  bool enabled() const { return m_enabled; }
  void setEnabled(bool value) { m_enabled = value; }
  bool openDataSource() const { return m_openDataSource; }
  void setOpenDataSource(bool value) { m_openDataSource = value; }
  ReportQuery* query() const { return m_query; }
  void setQuery(ReportQuery* query);

  void open();
  void close();

 private:
  QString m_userName;
  bool m_enabled = false;
  bool m_openDataSource = false;
  ReportQuery* m_query = nullptr;
};

}  // namespace impresso
