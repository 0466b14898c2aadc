#pragma once
// The print settings window: printer, margin, copies and summary mode of the three printer slots,
// the printing options, the paper width and the store id, saved to the registry.
#include <QDialog>
#include <memory>
#include <optional>

#include "settings/print_settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace impresso {

class PrintSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Creates the window with Aowner as owner, shows it modally and frees it once closed.
  static void Execute(QWidget* Aowner);

  // FormCreate: fills the printer lists with the installed printers and loads the stored settings
  // (a load failure is shown in a message box; the window still opens).
  explicit PrintSettingsDialog(QWidget* Aowner = nullptr);
  ~PrintSettingsDialog() override;

  // Handlers, public for the tests.
  void btSaveClick();
  // Serves Check_80mm and the three "Impressão resumida" boxes.
  void Check_80mmClick();
  void Check_58mmClick();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  PrintSettings& GetRegistro();
  void LoadSettings();

  std::optional<PrintSettings> FRegistro;

  QComboBox* Cimpressora;
  QComboBox* Cimpressora2;
  QComboBox* Cimpressora3;
  QLineEdit* Editmargem;
  QLineEdit* Editmargem2;
  QLineEdit* Editmargem3;
  QLineEdit* EditCopias;
  QLineEdit* EditCopias2;
  QLineEdit* EditCopias3;
  QCheckBox* Check_Resumida1;
  QCheckBox* Check_Resumida2;
  QCheckBox* Check_Resumida3;
  QCheckBox* Checkimpressora;
  QCheckBox* CheckImprimirDescricaoAdicional;
  QCheckBox* Check_quebradelinha;
  QCheckBox* Check_80mm;
  QCheckBox* Check_58mm;
  QLineEdit* Edit_id_empresa;
  QPushButton* btSave;
};

}  // namespace impresso
