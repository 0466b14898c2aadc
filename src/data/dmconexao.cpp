/*
 * Keeps the program's single module pointer and forwards calls. Settings and appearance go to the
 * local database, category lookups and connecting go to the remote database, and receipt printing
 * goes to a print job or a test hook. The remote database reads the store id through a callback on
 * the current record, so it always sees the record installed by the latest Connect.
 */
#include "data/dmconexao.h"

#include "common/error.h"
#include "data/local_settings.h"
#include "data/print_job.h"
#include "data/remote_database.h"

namespace impresso {

namespace {
// Only set through setDmconexao; nothing here creates or deletes the module.
Tdmconexao* gModule = nullptr;
}  // namespace

Tdmconexao* dmconexao() { return gModule; }
void setDmconexao(Tdmconexao* module) { gModule = module; }

Tdmconexao::Tdmconexao()
    : FLocal(std::make_unique<LocalSettings>()),
      FRemote(std::make_unique<RemoteDatabase>([this] { return Registro().id(); })),
      Fregistro(std::make_unique<TRegistro>()) {
  if (!FLocal->open()) FOpenError = FLocal->openError();
}

Tdmconexao::~Tdmconexao() {
  // The remote queries go before the connection record and the settings database.
  FRemote.reset();
  Fregistro.reset();
  FLocal->close();
}

TConn& Tdmconexao::Conn() { return FLocal->Conn(); }
void Tdmconexao::SaveConn(const std::function<bool(TConn&)>& Value) { FLocal->SaveConn(Value); }
void Tdmconexao::SaveConfig() { FLocal->SaveConfig(); }
quint32 Tdmconexao::Color() const { return FLocal->Color(); }
void Tdmconexao::setColor(quint32 value) { FLocal->setColor(value); }
QString Tdmconexao::Image() const { return FLocal->Image(); }
void Tdmconexao::setImage(const QString& value) { FLocal->setImage(value); }
QString Tdmconexao::logo() const { return FLocal->logo(); }
void Tdmconexao::setLogo(const QString& value) { FLocal->setLogo(value); }

void Tdmconexao::Connect(bool Reconnect) {
  // A record that fails to load leaves the previous one in place: the connect fails either way.
  Fregistro = TRegistro::New();
  FRemote->Connect(Reconnect, Conn());
}

QString Tdmconexao::GetCategoryName(const QString& id) { return FRemote->GetCategoryName(id); }
QString Tdmconexao::GetAdditionalCategoryName(const QString& id) {
  return FRemote->GetAdditionalCategoryName(id);
}

void Tdmconexao::Imprimir(bool Print, const QString& xMemo, int PaperSize, TpImpressora eh1) {
  // A hook set with setPrintJobHook takes over completely, and no print job is built.
  if (FPrintJobHook) return FPrintJobHook(Print, xMemo, PaperSize, eh1);
  // The job gets the receipt text from the remote database. FPreview may be empty, and the job
  // then shows the preview on the UI thread.
  TPrintJob job(
      Registro(), [this](const QString& text) { return FRemote->ReceiptText(text); }, FPreview);
  job.Imprimir(Print, xMemo, PaperSize, eh1);
}

}  // namespace impresso
