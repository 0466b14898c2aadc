#pragma once
// The data module: owns both database connections, the service's print settings record, the
// cached connection record and the appearance values for the whole run. One instance,
// dmconexao(), created before the main window and released after it.
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "data/order_row.h"
#include "entities/conn.h"
#include "entities/registro.h"

namespace impresso {

class LocalSettings;
class RemoteDatabase;
class TEntityOrder;
class TServiceReport;

class Tdmconexao {
 public:
  // Opens the local settings database and reads the appearance. A failure to open is kept in
  // openError() (the caller shows it) and start-up goes on.
  Tdmconexao();
  ~Tdmconexao();
  Tdmconexao(const Tdmconexao&) = delete;
  Tdmconexao& operator=(const Tdmconexao&) = delete;

  const QString& openError() const { return FOpenError; }

  // --- local settings database ---
  // The cached connection record, loaded on first use; valid until the next SaveConn.
  TConn& Conn();
  // Passes the record to Value; when it returns true the record is stored (insert id 1 or update).
  void SaveConn(const std::function<bool(TConn&)>& Value);
  // Stores Color, Image and logo.
  void SaveConfig();
  quint32 Color() const;
  void setColor(quint32 value);
  QString Image() const;
  void setImage(const QString& value);
  QString logo() const;
  void setLogo(const QString& value);

  // --- remote order database ---
  // Re-reads the print settings and (re)opens the remote connection; throws Error on failure.
  void Connect(bool Reconnect);
  // The service's print settings, replaced at every Connect (defaults until the first one).
  const TRegistro& Registro() const { return *Fregistro; }
  RemoteDatabase& remote() { return *FRemote; }
  QString GetCategoryName(const QString& id);
  QString GetAdditionalCategoryName(const QString& id);

  // --- dispatch cycle (runs on the controller's worker thread) ---
  void Imprimir(const std::function<void(const QString&)>& Value, int PaperSize);
  // Passes one log line, with a time stamp in front, to the stored log callback.
  void NotifyPrinted(const QString& text);

  // --- receipt print job ---
  // Prints (or previews, when Print is true) the receipt text on the slot's printer; throws on
  // failure after cleaning up.
  void Imprimir(bool Print, const QString& xMemo, int PaperSize, TpImpressora eh1);

  // Shows a prepared report in a preview window. The default hands it to the UI thread and waits
  // until the window closes; tests replace it.
  using PreviewHandler = std::function<void(TServiceReport&)>;
  void setPreviewHandler(PreviewHandler handler) { FPreview = std::move(handler); }
  // Replaces the receipt print job (tests record the cycle's prints with it).
  using PrintJobHook = std::function<void(bool Print, const QString& xMemo, int PaperSize, TpImpressora eh1)>;
  void setPrintJobHook(PrintJobHook hook) { FPrintJobHook = std::move(hook); }
  // The clock of the log lines' time stamps (tests fix it).
  void setClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }

 private:
  std::unique_ptr<LocalSettings> FLocal;
  std::unique_ptr<RemoteDatabase> FRemote;
  std::unique_ptr<TRegistro> Fregistro;
  std::function<void(const QString&)> FOnPrint;
  PreviewHandler FPreview;
  PrintJobHook FPrintJobHook;
  std::function<QDateTime()> FClock;
  QString FOpenError;
  // Failures already written to the log, so that a failing order or cycle is reported once and
  // not again at every tick.
  QHash<QString, QSet<QString>> FReportedOrderFailures;  // order id -> errors already logged
  QString FReportedCycleError;

  void handleOrder(class MysqlQuery& orders, QStringList& lines, std::unique_ptr<TEntityOrder>& order,
                   int PaperSize);
  void reportOrderFailure(const QString& id, const QString& code, const QString& error);
};

// The single data module of the program (null before it is created and after it is released).
Tdmconexao* dmconexao();
void setDmconexao(Tdmconexao* module);

}  // namespace impresso
