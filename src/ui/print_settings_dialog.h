#pragma once
// The print settings window: printer, margin, copies, summary mode and ESC/POS output of the three
// printer slots, the printing options, the paper width and the store id, saved to the registry; and
// the way to make a queue for an ESC/POS printer found on the network or USB.
#include <QDialog>
#include <QStringList>
#include <array>
#include <optional>

#include "settings/print_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

#include "ui/window_colors.h"

namespace impresso {

class PrintSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows the window modally over `parent` and frees it once closed.
  static void edit(QWidget* parent, quint32 windowColor);

  // Fills the printer lists with the installed printers and loads the stored settings (a load
  // failure is shown in a message box; the window still opens).
  explicit PrintSettingsDialog(QWidget* parent = nullptr, quint32 windowColor = kDefaultColor);
  ~PrintSettingsDialog() override;

  // "Gravar dados": stores what the window shows, keeping the values it does not show.
  void save();

  // "Adicionar impressora…": opens the window that makes an ESC/POS queue; once one is made, the
  // printer lists offer it.
  void addPrinter();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The widgets of one printer slot.
  struct SlotWidgets {
    QComboBox* printer = nullptr;
    QLineEdit* margin = nullptr;
    QLineEdit* copies = nullptr;
    QCheckBox* summary = nullptr;
    QCheckBox* escPos = nullptr;
    QLabel* needsEscPos = nullptr;  // shown while a raw queue is chosen without ESC/POS
    QLabel* unconfirmed = nullptr;  // shown while a printer that cannot confirm its paper is chosen

    void load(const PrinterSettings& settings) const;
    void store(PrinterSettings& settings) const;
  };

  void createPrinterSlots(QWidget* group);
  void createOptions(QWidget* group);
  void setFocusOrder();
  void fillPrinterLists();
  // Lists the installed printers again, keeping each slot's choice.
  void refreshPrinterLists();
  // Shows the slot's warning when its printer is a raw queue (no driver) and ESC/POS is off, else
  // the note when its printer answers no status request, so its paper is not confirmed.
  void updateEscPosWarning(const SlotWidgets& widgets) const;

  SlotWidgets& slotWidgets(PrinterSlot slot) { return m_slots[static_cast<int>(slot)]; }
  // The settings as loaded, read from the registry on first use.
  PrintSettings& settings();
  void loadSettings();

  // The paper boxes keep each other opposite: the 58 mm box follows the 80 mm box (and the summary
  // boxes re-apply that), the 80 mm box follows the 58 mm one.
  void matchPaper58To80();
  void matchPaper80To58();

  std::optional<PrintSettings> m_settings;

  std::array<SlotWidgets, 3> m_slots;
  QStringList m_rawQueues;          // installed queues without a driver
  QStringList m_unconfirmedQueues;  // impresso-escpos queues whose printer answers no status request
  QCheckBox* m_printDirectly = nullptr;
  QCheckBox* m_printAdditionalDescriptions = nullptr;
  QCheckBox* m_breakAdditionalLines = nullptr;
  QCheckBox* m_paper80mm = nullptr;
  QCheckBox* m_paper58mm = nullptr;
  QLineEdit* m_storeId = nullptr;
  QPushButton* m_addPrinter = nullptr;
  quint32 m_windowColor;
};

}  // namespace impresso
