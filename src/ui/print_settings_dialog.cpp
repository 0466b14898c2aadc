#include "ui/print_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>

#include "common/error.h"
#include "service/print_service.h"
#include "ui/window_colors.h"
#include "ui/settings_frame.h"
#include "ui/prompts.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"

namespace impresso {
namespace {

QLabel* addLabel(QWidget* parent, const QString& text, int left, int top, const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->adjustSize();
  label->move(left, top);
  return label;
}

template <class W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QCheckBox* addCheck(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
  auto* box = place(new QCheckBox(text, parent), name, left, top, width, height);
  // The design widths suit the design font; a wider stand-in font must not cut the caption.
  if (box->sizeHint().width() > width) box->resize(box->sizeHint().width(), height);
  return box;
}

// A number as typed; `fallback` when the text is not a decimal 32-bit integer (blanks around it
// are allowed, as is a sign).
qint32 toIntDef(const QString& text, qint32 fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : fallback;
}

// Selects the entry equal to `name` ignoring letter case; none leaves the list's text empty.
void selectPrinter(QComboBox* list, const QString& name) {
  const int index = name.isEmpty() ? -1 : list->findText(name, Qt::MatchFixedString);
  list->setCurrentIndex(index);
  if (index < 0) list->setEditText(QString());
}

}  // namespace

void PrintSettingsDialog::Execute(QWidget* Aowner) {
  QPointer<PrintSettingsDialog> window = new PrintSettingsDialog(Aowner);
  window->exec();
  delete window.data();
}

PrintSettingsDialog::PrintSettingsDialog(QWidget* Aowner) : QDialog(Aowner) {
  setObjectName(QStringLiteral("Form_print"));
  setWindowTitle(QStringLiteral("Configurações de impressão"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setupSettingsFrame(this, 489, 579);
  applyWindowColor(this, kDefaultColor);

  const QFont base = font();
  QFont heading = base;
  heading.setPointSize(16);

  auto* GroupBox2 = place(new QGroupBox(QStringLiteral("Impressoras"), this), "GroupBox2", 8, 8, 473, 283);
  struct Slot {
    const char* title;
    int headingTop, titlesTop, rowTop, summaryLeft, summaryTop;
    const char *list, *margin, *copies, *summary;
  };
  const Slot layout[] = {
      {"Impressão 1", 16, 51, 72, 300, 101, "Cimpressora", "Editmargem", "EditCopias", "Check_Resumida1"},
      {"Impressão 2", 97, 131, 152, 298, 176, "Cimpressora2", "Editmargem2", "EditCopias2", "Check_Resumida2"},
      {"Impressora Totem", 182, 216, 237, 298, 261, "Cimpressora3", "Editmargem3", "EditCopias3", "Check_Resumida3"},
  };
  QComboBox* lists[3];
  QLineEdit* margins[3];
  QLineEdit* copies[3];
  QCheckBox* summaries[3];
  for (int i = 0; i < 3; ++i) {
    const Slot& s = layout[i];
    addLabel(GroupBox2, QString::fromUtf8(s.title), 14, s.headingTop, heading);
    addLabel(GroupBox2, QStringLiteral("Impressora"), 14, s.titlesTop, base);
    addLabel(GroupBox2, QStringLiteral("Margem"), 300, s.titlesTop, base);
    addLabel(GroupBox2, QStringLiteral("Cópias"), 382, s.titlesTop, base);
    lists[i] = place(new QComboBox(GroupBox2), s.list, 14, s.rowTop, 280, 24);
    lists[i]->setEditable(true);
    lists[i]->setInsertPolicy(QComboBox::NoInsert);
    margins[i] = place(new QLineEdit(GroupBox2), s.margin, 300, s.rowTop, 75, 23);
    copies[i] = place(new QLineEdit(GroupBox2), s.copies, 382, s.rowTop, 75, 23);
    summaries[i] = addCheck(GroupBox2, s.summary, QStringLiteral("Impressão resumida"), s.summaryLeft, s.summaryTop,
                            159, 17);
  }
  Cimpressora = lists[0];
  Cimpressora2 = lists[1];
  Cimpressora3 = lists[2];
  Editmargem = margins[0];
  Editmargem2 = margins[1];
  Editmargem3 = margins[2];
  EditCopias = copies[0];
  EditCopias2 = copies[1];
  EditCopias3 = copies[2];
  Check_Resumida1 = summaries[0];
  Check_Resumida2 = summaries[1];
  Check_Resumida3 = summaries[2];

  auto* GroupBox1 =
      place(new QGroupBox(QStringLiteral("Parâmetros de impressão"), this), "GroupBox1", 8, 294, 473, 113);
  Checkimpressora = addCheck(GroupBox1, "Checkimpressora", QStringLiteral("Imprimir diretamente na impressora"), 14,
                             12, 227, 38);
  CheckImprimirDescricaoAdicional = addCheck(GroupBox1, "CheckImprimirDescricaoAdicional",
                                             QStringLiteral("Imprimir descrição dos adicionais"), 14, 42, 227, 38);
  Check_quebradelinha = addCheck(GroupBox1, "Check_quebradelinha",
                                 QStringLiteral("Usar quebra de linha nos adicionais"), 14, 72, 271, 38);
  Check_80mm = addCheck(GroupBox1, "Check_80mm", QStringLiteral("Tamanho do papel 80mm"), 278, 22, 179, 17);
  Check_58mm = addCheck(GroupBox1, "Check_58mm", QStringLiteral("Tamanho do papel 58mm"), 278, 49, 163, 17);

  auto* GroupBox3 = place(new QGroupBox(QStringLiteral("Id da empresa"), this), "GroupBox3", 8, 410, 473, 74);
  addLabel(GroupBox3, QStringLiteral("Company_id"), 14, 20, base);
  Edit_id_empresa = place(new QLineEdit(GroupBox3), "Edit_id_empresa", 14, 41, 443, 23);

  QFont note(QStringLiteral("Arial"));
  note.setPointSize(8);
  addLabel(this, QStringLiteral("Obs: O campo (company_id) é o id da loja"), 8, 490, note);

  btSave = place(new QPushButton(QStringLiteral("Gravar dados"), this), "btSave", 8, 519, 473, 37);
  QFont buttonFont(QStringLiteral("Consolas"));
  buttonFont.setPointSize(12);
  btSave->setFont(buttonFont);
  btSave->setFocusPolicy(Qt::NoFocus);
  btSave->setAutoDefault(false);

  // Options first, then the printers slot by slot, then the store id.
  QWidget* order[] = {Check_quebradelinha, Checkimpressora, CheckImprimirDescricaoAdicional, Check_80mm, Check_58mm,
                      Cimpressora,         Editmargem,      EditCopias,                      Check_Resumida1,
                      Cimpressora2,        Editmargem2,     EditCopias2,                     Check_Resumida2,
                      Cimpressora3,        Editmargem3,     EditCopias3,                     Check_Resumida3,
                      Edit_id_empresa};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // toggled fires for the window's own changes as well as the user's, and only on a change:
  // loading the settings relies on it.
  connect(Check_80mm, &QCheckBox::toggled, this, [this] { Check_80mmClick(); });
  connect(Check_Resumida1, &QCheckBox::toggled, this, [this] { Check_80mmClick(); });
  connect(Check_Resumida2, &QCheckBox::toggled, this, [this] { Check_80mmClick(); });
  connect(Check_Resumida3, &QCheckBox::toggled, this, [this] { Check_80mmClick(); });
  connect(Check_58mm, &QCheckBox::toggled, this, [this] { Check_58mmClick(); });
  connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });

  // FormCreate
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  for (QComboBox* list : lists) {
    list->addItems(printers);
    selectPrinter(list, QString());
  }
  try {
    LoadSettings();
  } catch (const std::exception& e) {
    ui::showMessage(this, errorText(e), ui::MessageKind::Error);
  }
}

PrintSettingsDialog::~PrintSettingsDialog() = default;

PrintSettings& PrintSettingsDialog::GetRegistro() {
  if (!FRegistro) FRegistro = PrintSettings::load();
  return *FRegistro;
}

void PrintSettingsDialog::LoadSettings() {
  Edit_id_empresa->setText(QString::number(GetRegistro().storeId));
  EditCopias->setText(QString::number(GetRegistro().printer(PrinterSlot::First).copies));
  Editmargem->setText(QString::number(GetRegistro().printer(PrinterSlot::First).leftMargin));
  selectPrinter(Cimpressora, GetRegistro().printer(PrinterSlot::First).printer);
  Checkimpressora->setChecked(GetRegistro().printMode == 1);

  EditCopias2->setText(QString::number(GetRegistro().printer(PrinterSlot::Second).copies));
  Editmargem2->setText(QString::number(GetRegistro().printer(PrinterSlot::Second).leftMargin));
  selectPrinter(Cimpressora2, GetRegistro().printer(PrinterSlot::Second).printer);
  Check_Resumida2->setChecked(GetRegistro().printer(PrinterSlot::Second).summary);

  EditCopias3->setText(QString::number(GetRegistro().printer(PrinterSlot::Totem).copies));
  Editmargem3->setText(QString::number(GetRegistro().printer(PrinterSlot::Totem).leftMargin));
  selectPrinter(Cimpressora3, GetRegistro().printer(PrinterSlot::Totem).printer);
  Check_Resumida3->setChecked(GetRegistro().printer(PrinterSlot::Totem).summary);

  Check_quebradelinha->setChecked(GetRegistro().additionalsLayout == 1);
  CheckImprimirDescricaoAdicional->setChecked(GetRegistro().printAdditionalDescriptions == 1);
  Check_Resumida1->setChecked(GetRegistro().printer(PrinterSlot::First).summary);

  // The paper handlers run as these are set, so a width never saved (0) with a summary flag on
  // ends with 80 mm checked.
  Check_80mm->setChecked(GetRegistro().paperWidth == 80);
  Check_58mm->setChecked(GetRegistro().paperWidth == 58);
}

void PrintSettingsDialog::showEvent(QShowEvent* event) {
  applyWindowColor(this, printService() ? printService()->localSettings().color() : kDefaultColor);
  QDialog::showEvent(event);
}

void PrintSettingsDialog::Check_80mmClick() { Check_58mm->setChecked(!Check_80mm->isChecked()); }

void PrintSettingsDialog::Check_58mmClick() { Check_80mm->setChecked(!Check_58mm->isChecked()); }

void PrintSettingsDialog::btSaveClick() {
  try {
    // Reload first, so that values this window does not show (ReceberAuto) keep what is stored.
    FRegistro.reset();
    PrintSettings& r = GetRegistro();
    r.storeId = toIntDef(Edit_id_empresa->text(), 0);
    r.printer(PrinterSlot::First).copies = toIntDef(EditCopias->text(), 1);
    r.printer(PrinterSlot::First).leftMargin = toIntDef(Editmargem->text(), 1);
    r.printer(PrinterSlot::First).printer = Cimpressora->currentText();
    r.printer(PrinterSlot::First).summary = Check_Resumida1->isChecked();
    r.printer(PrinterSlot::Second).copies = toIntDef(EditCopias2->text(), 1);
    r.printer(PrinterSlot::Second).leftMargin = toIntDef(Editmargem2->text(), 1);
    r.printer(PrinterSlot::Second).printer = Cimpressora2->currentText();
    r.printer(PrinterSlot::Second).summary = Check_Resumida2->isChecked();
    r.printer(PrinterSlot::Totem).copies = toIntDef(EditCopias3->text(), 1);
    r.printer(PrinterSlot::Totem).leftMargin = toIntDef(Editmargem3->text(), 1);
    r.printer(PrinterSlot::Totem).printer = Cimpressora3->currentText();
    r.printer(PrinterSlot::Totem).summary = Check_Resumida3->isChecked();
    r.printMode = Checkimpressora->isChecked() ? 1 : 0;
    r.printAdditionalDescriptions = CheckImprimirDescricaoAdicional->isChecked() ? 1 : 0;
    r.additionalsLayout = Check_quebradelinha->isChecked() ? 1 : 0;
    r.paperWidth = Check_58mm->isChecked() ? 58 : 80;
    if (r.save()) ui::showMessage(this, QStringLiteral("Configurações salvas com sucesso!"));
  } catch (const std::exception& e) {
    ui::showMessage(this, errorText(e), ui::MessageKind::Error);
  }
}

}  // namespace impresso
