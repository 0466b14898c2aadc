#pragma once
// The print settings: 18 values under HKEY_CURRENT_USER\Software\Talvessa\Parametros. An instance
// is a snapshot taken when it was loaded; holders replace it rather than refresh it.
#include <QString>
#include <memory>

namespace impresso {

class TRegistro {
 public:
  // Loads the stored values; throws Error when one of the required values is missing or of the
  // wrong type (no half-loaded instance reaches the caller).
  static std::unique_ptr<TRegistro> New();
  // Writes all 18 values. False when the key can be neither opened nor created; throws Error
  // "Failed to set data for '%s'" when one value cannot be written.
  bool Save() const;

  qint32 id() const { return Fid; }
  void setId(qint32 v) { Fid = v; }
  qint32 Copias() const { return FCopias; }
  void setCopias(qint32 v) { FCopias = v; }
  qint32 Margem() const { return FMargem; }
  void setMargem(qint32 v) { FMargem = v; }
  qint32 Impressao() const { return FImpressao; }
  void setImpressao(qint32 v) { FImpressao = v; }
  const QString& Impressora() const { return FImpressora; }
  void setImpressora(const QString& v) { FImpressora = v; }
  qint32 ReceberAuto() const { return FReceberAuto; }
  void setReceberAuto(qint32 v) { FReceberAuto = v; }
  bool Check_Resumida1() const { return FCheck_Resumida1; }
  void setCheck_Resumida1(bool v) { FCheck_Resumida1 = v; }
  qint32 Copias2() const { return FCopias2; }
  void setCopias2(qint32 v) { FCopias2 = v; }
  const QString& Impressora2() const { return FImpressora2; }
  void setImpressora2(const QString& v) { FImpressora2 = v; }
  qint32 Margem2() const { return FMargem2; }
  void setMargem2(qint32 v) { FMargem2 = v; }
  bool Check_Resumida2() const { return FCheck_Resumida2; }
  void setCheck_Resumida2(bool v) { FCheck_Resumida2 = v; }
  qint32 Copias3() const { return FCopias3; }
  void setCopias3(qint32 v) { FCopias3 = v; }
  bool Check_Resumida3() const { return FCheck_Resumida3; }
  void setCheck_Resumida3(bool v) { FCheck_Resumida3 = v; }
  const QString& Impressora3() const { return FImpressora3; }
  void setImpressora3(const QString& v) { FImpressora3 = v; }
  qint32 Margem3() const { return FMargem3; }
  void setMargem3(qint32 v) { FMargem3 = v; }
  qint32 QuebraLinha() const { return FQuebraLinha; }
  void setQuebraLinha(qint32 v) { FQuebraLinha = v; }
  qint32 ImprimirDescricaoAdicional() const { return FImprimirDescricaoAdicional; }
  void setImprimirDescricaoAdicional(qint32 v) { FImprimirDescricaoAdicional = v; }
  qint32 TamanhoPapel() const { return FTamanhoPapel; }
  void setTamanhoPapel(qint32 v) { FTamanhoPapel = v; }

  // A record with every default (0, empty, false), as before loading.
  TRegistro() = default;

 private:
  void load();

  qint32 Fid = 0;
  qint32 FCopias = 0;
  qint32 FMargem = 0;
  qint32 FImpressao = 0;
  QString FImpressora;
  qint32 FReceberAuto = 0;
  bool FCheck_Resumida1 = false;
  qint32 FCopias2 = 0;
  QString FImpressora2;
  qint32 FMargem2 = 0;
  bool FCheck_Resumida2 = false;
  qint32 FCopias3 = 0;
  bool FCheck_Resumida3 = false;
  QString FImpressora3;
  qint32 FMargem3 = 0;
  qint32 FQuebraLinha = 0;
  qint32 FImprimirDescricaoAdicional = 0;
  qint32 FTamanhoPapel = 0;
};

// Printer slots.
enum class TpImpressora { impressora_1 = 0, IMpressora_2 = 1, Impressora_3 = 2 };

}  // namespace impresso
