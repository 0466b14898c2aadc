#include "ui/print_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <vector>

#include "common/error.h"
#include "printing/cups_jobs.h"
#include "settings/print_settings.h"
#include "settings/printer_slot_text.h"
#include "ui/add_printer_dialog.h"
#include "ui/prompts.h"
#include "ui/settings_frame.h"
#include "ui/window_colors.h"

namespace impresso {
namespace {

constexpr PrinterSlot kSlots[] = {PrinterSlot::First, PrinterSlot::Second, PrinterSlot::Totem};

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

QCheckBox* addCheck(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                    int height) {
  auto* box = place(new QCheckBox(text, parent), name, left, top, width, height);
  // The design widths suit the design font; a wider stand-in font must not cut the caption.
  if (box->sizeHint().width() > width) box->resize(box->sizeHint().width(), height);
  return box;
}

// A number as typed; `fallback` when the text is not a decimal 32-bit integer (blanks around it
// are allowed, as is a sign).
qint32 toIntOr(const QString& text, qint32 fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? value : fallback;
}

// How long the window waits for the spooler's list of raw queues.
constexpr int kRawQueuesTimeoutMs = 2000;

// Each slot after the first sits lower by this much, to make room for its ESC/POS box; the window
// grows by the two rows and by the row of the button that adds a printer.
constexpr int kEscPosRowHeight = 22;
constexpr int kAddPrinterRowHeight = 30;
constexpr int kGrowth = 2 * kEscPosRowHeight + kAddPrinterRowHeight;

// A stored printer that is not installed keeps an entry of its own, this suffix after its name;
// the entry holds the name itself under Qt::UserRole.
const QString kMissingSuffix = QStringLiteral(" (não encontrada)");

bool isInstalled(const QStringList& installed, const QString& name) {
  return installed.contains(name, Qt::CaseInsensitive);
}

// Selects the entry equal to `name` ignoring letter case (CUPS queue names ignore it too); a name
// that is not listed gets a missing printer's entry. No name leaves the list's text empty.
void selectPrinter(QComboBox* list, const QString& name) {
  if (name.trimmed().isEmpty()) {
    list->setCurrentIndex(-1);
    list->setEditText(QString());
    return;
  }
  int index = list->findText(name, Qt::MatchFixedString);
  if (index < 0) {
    list->addItem(name + kMissingSuffix, name);
    index = list->count() - 1;
  }
  list->setCurrentIndex(index);
  // A long name shows its start.
  if (list->lineEdit()) list->lineEdit()->setCursorPosition(0);
}

// The printer the list names: what is typed, or the stored name behind a missing printer's entry.
QString chosenPrinter(const QComboBox* list) {
  const QString text = list->currentText();
  const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  const QVariant stored = index >= 0 ? list->itemData(index) : QVariant();
  return stored.isValid() ? stored.toString() : text;
}

}  // namespace

void PrintSettingsDialog::SlotWidgets::load(const PrinterSettings& settings) const {
  // A slot never given a printer offers one copy, so that choosing its printer prints.
  const bool unused = !settings.isConfigured() && settings.copies == 0;
  copies->setText(QString::number(unused ? 1 : settings.copies));
  margin->setText(QString::number(settings.leftMargin));
  selectPrinter(printer, settings.printer);
  summary->setChecked(settings.summary);
  escPos->setChecked(settings.escPos);
}

void PrintSettingsDialog::SlotWidgets::store(PrinterSettings& settings) const {
  settings.copies = toIntOr(copies->text(), 1);
  settings.leftMargin = toIntOr(margin->text(), 1);
  settings.printer = chosenPrinter(printer);
  settings.summary = summary->isChecked();
  settings.escPos = escPos->isChecked();
}

void PrintSettingsDialog::edit(QWidget* parent, quint32 windowColor) {
  QPointer<PrintSettingsDialog> dialog = new PrintSettingsDialog(parent, windowColor);
  dialog->exec();
  delete dialog.data();
}

PrintSettingsDialog::PrintSettingsDialog(QWidget* parent, quint32 windowColor)
    : QDialog(parent), m_windowColor(windowColor) {
  setObjectName(QStringLiteral("printSettingsDialog"));
  setWindowTitle(QStringLiteral("Configurações de impressão"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  setupSettingsFrame(this, 489, 579 + kGrowth);
  applyWindowColor(this, kDefaultColor);

  createPrinterSlots(
      place(new QGroupBox(QStringLiteral("Impressoras"), this), "printersGroup", 8, 8, 473, 283 + kGrowth));
  createOptions(place(new QGroupBox(QStringLiteral("Parâmetros de impressão"), this), "optionsGroup", 8,
                      294 + kGrowth, 473, 113));

  auto* storeGroup =
      place(new QGroupBox(QStringLiteral("Id da empresa"), this), "storeGroup", 8, 410 + kGrowth, 473, 74);
  addLabel(storeGroup, QStringLiteral("Company_id"), 14, 20, font());
  m_storeId = place(new QLineEdit(storeGroup), "storeId", 14, 41, 443, 23);

  QFont noteFont(QStringLiteral("Arial"));
  noteFont.setPointSize(8);
  addLabel(this, QStringLiteral("Obs: O campo (company_id) é o id da loja"), 8, 490 + kGrowth, noteFont);

  auto* saveButton =
      place(new QPushButton(QStringLiteral("Gravar dados"), this), "saveButton", 8, 519 + kGrowth, 473, 37);
  QFont buttonFont(QStringLiteral("Consolas"));
  buttonFont.setPointSize(12);
  saveButton->setFont(buttonFont);
  saveButton->setFocusPolicy(Qt::NoFocus);
  saveButton->setAutoDefault(false);

  setFocusOrder();

  for (const SlotWidgets& widgets : m_slots) {
    const auto update = [this, &widgets] { updateEscPosWarning(widgets); };
    connect(widgets.printer, &QComboBox::currentTextChanged, this, update);
    connect(widgets.escPos, &QCheckBox::toggled, this, update);
  }

  // toggled fires for the window's own changes as well as the user's, and only on a change:
  // loading the settings relies on it.
  connect(m_paper80mm, &QCheckBox::toggled, this, [this] { matchPaper58To80(); });
  for (const SlotWidgets& widgets : m_slots)
    connect(widgets.summary, &QCheckBox::toggled, this, [this] { matchPaper58To80(); });
  connect(m_paper58mm, &QCheckBox::toggled, this, [this] { matchPaper80To58(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });

  fillPrinterLists();
  try {
    loadSettings();
  } catch (const std::exception& e) {
    ui::showMessage(this, errorText(e), ui::MessageKind::Error);
  }
}

PrintSettingsDialog::~PrintSettingsDialog() = default;

void PrintSettingsDialog::createPrinterSlots(QWidget* group) {
  const QFont base = font();
  QFont heading = base;
  heading.setPointSize(16);

  QFont warningFont = base;
  warningFont.setBold(true);

  struct Layout {
    int headingTop, titlesTop, rowTop, summaryLeft, summaryTop;
    const char *printer, *margin, *copies, *summary, *escPos, *needsEscPos, *unconfirmed;
  };
  const Layout layouts[] = {
      {16, 51, 72, 300, 101, "firstPrinter", "firstMargin", "firstCopies", "firstSummary", "firstEscPos",
       "firstNeedsEscPos", "firstUnconfirmed"},
      {97, 131, 152, 298, 176, "secondPrinter", "secondMargin", "secondCopies", "secondSummary",
       "secondEscPos", "secondNeedsEscPos", "secondUnconfirmed"},
      {182, 216, 237, 298, 261, "totemPrinter", "totemMargin", "totemCopies", "totemSummary", "totemEscPos",
       "totemNeedsEscPos", "totemUnconfirmed"},
  };
  for (PrinterSlot slot : kSlots) {
    const Layout& l = layouts[static_cast<int>(slot)];
    const int down = kEscPosRowHeight * static_cast<int>(slot);
    SlotWidgets& widgets = slotWidgets(slot);
    addLabel(group, slotTitle(slot), 14, l.headingTop + down, heading);
    // On the heading's line, flush with the copies column's right edge.
    widgets.needsEscPos =
        addLabel(group, QStringLiteral("(precisa de ESC/POS)"), 0, l.headingTop + down + 8, warningFont);
    widgets.needsEscPos->move(457 - widgets.needsEscPos->width(), widgets.needsEscPos->y());
    widgets.needsEscPos->setObjectName(QLatin1String(l.needsEscPos));
    widgets.needsEscPos->hide();
    // In the same place: a queue that needs ESC/POS is not yet one that prints it unconfirmed.
    widgets.unconfirmed =
        addLabel(group, QStringLiteral("(sem confirmação de papel)"), 0, l.headingTop + down + 8, base);
    widgets.unconfirmed->move(457 - widgets.unconfirmed->width(), widgets.unconfirmed->y());
    widgets.unconfirmed->setObjectName(QLatin1String(l.unconfirmed));
    widgets.unconfirmed->hide();
    addLabel(group, QStringLiteral("Impressora"), 14, l.titlesTop + down, base);
    addLabel(group, QStringLiteral("Margem"), 300, l.titlesTop + down, base);
    addLabel(group, QStringLiteral("Cópias"), 382, l.titlesTop + down, base);
    widgets.printer = place(new QComboBox(group), l.printer, 14, l.rowTop + down, 280, 24);
    widgets.printer->setEditable(true);
    widgets.printer->setInsertPolicy(QComboBox::NoInsert);
    widgets.margin = place(new QLineEdit(group), l.margin, 300, l.rowTop + down, 75, 23);
    widgets.copies = place(new QLineEdit(group), l.copies, 382, l.rowTop + down, 75, 23);
    widgets.summary = addCheck(group, l.summary, QStringLiteral("Impressão resumida"), l.summaryLeft,
                               l.summaryTop + down, 159, 17);
    widgets.escPos = addCheck(group, l.escPos, QStringLiteral("ESC/POS (impressora térmica sem driver)"), 14,
                              l.summaryTop + down, 280, 17);
  }
  // Under the totem slot, flush with the copies column's right edge.
  m_addPrinter = place(new QPushButton(QStringLiteral("Adicionar impressora…"), group), "addPrinterButton",
                       457 - 180, 283 + 2 * kEscPosRowHeight, 180, 25);
  m_addPrinter->setAutoDefault(false);
  connect(m_addPrinter, &QPushButton::clicked, this, [this] { addPrinter(); });
}

void PrintSettingsDialog::createOptions(QWidget* group) {
  m_printDirectly =
      addCheck(group, "printDirectly", QStringLiteral("Imprimir diretamente na impressora"), 14, 12, 227, 38);
  m_printAdditionalDescriptions =
      addCheck(group, "printAdditionalDescriptions", QStringLiteral("Imprimir descrição dos adicionais"), 14,
               42, 227, 38);
  m_breakAdditionalLines = addCheck(group, "breakAdditionalLines",
                                    QStringLiteral("Usar quebra de linha nos adicionais"), 14, 72, 271, 38);
  m_paper80mm = addCheck(group, "paper80mm", QStringLiteral("Tamanho do papel 80mm"), 278, 22, 179, 17);
  m_paper58mm = addCheck(group, "paper58mm", QStringLiteral("Tamanho do papel 58mm"), 278, 49, 163, 17);
}

void PrintSettingsDialog::setFocusOrder() {
  // Options first, then the printers slot by slot, then the store id.
  std::vector<QWidget*> order = {m_breakAdditionalLines, m_printDirectly, m_printAdditionalDescriptions,
                                 m_paper80mm, m_paper58mm};
  for (const SlotWidgets& widgets : m_slots)
    order.insert(order.end(),
                 {widgets.printer, widgets.margin, widgets.copies, widgets.summary, widgets.escPos});
  order.push_back(m_addPrinter);
  order.push_back(m_storeId);
  for (size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

void PrintSettingsDialog::fillPrinterLists() {
  try {
    const CupsJobs cups(QString(), kRawQueuesTimeoutMs);
    m_rawQueues = cups.rawQueues();
    m_unconfirmedQueues = cups.unconfirmedQueues();
  } catch (const std::exception&) {
    // No spooler to ask: no warning, the rest of the window works as ever.
  }
  const QStringList printers = QPrinterInfo::availablePrinterNames();
  for (const SlotWidgets& widgets : m_slots) {
    widgets.printer->addItems(printers);
    selectPrinter(widgets.printer, QString());
  }
}

void PrintSettingsDialog::refreshPrinterLists() {
  QStringList chosen;
  for (const SlotWidgets& widgets : m_slots) {
    chosen << chosenPrinter(widgets.printer);
    const QSignalBlocker quiet(widgets.printer);
    widgets.printer->clear();
  }
  fillPrinterLists();
  for (const SlotWidgets& widgets : m_slots) {
    selectPrinter(widgets.printer, chosen.takeFirst());
    updateEscPosWarning(widgets);
  }
}

void PrintSettingsDialog::addPrinter() {
  AddPrinterDialog dialog(this, m_windowColor);
  if (dialog.exec() != QDialog::Accepted || dialog.createdQueue().isEmpty()) return;
  refreshPrinterLists();
}

void PrintSettingsDialog::updateEscPosWarning(const SlotWidgets& widgets) const {
  const QString printer = chosenPrinter(widgets.printer);
  const bool needsEscPos = m_rawQueues.contains(printer, Qt::CaseInsensitive) && !widgets.escPos->isChecked();
  widgets.needsEscPos->setVisible(needsEscPos);
  widgets.unconfirmed->setVisible(!needsEscPos && m_unconfirmedQueues.contains(printer, Qt::CaseInsensitive));
}

PrintSettings& PrintSettingsDialog::settings() {
  if (!m_settings) m_settings = PrintSettings::load();
  return *m_settings;
}

void PrintSettingsDialog::loadSettings() {
  const PrintSettings& stored = settings();
  m_storeId->setText(QString::number(stored.storeId));
  for (PrinterSlot slot : kSlots) slotWidgets(slot).load(stored.printer(slot));
  m_printDirectly->setChecked(stored.printDirectly);
  m_breakAdditionalLines->setChecked(stored.additionalsLayout == AdditionalsLayout::OnePerLine);
  m_printAdditionalDescriptions->setChecked(stored.printAdditionalDescriptions);

  // The paper handlers run as these are set (and as the summary boxes were), so a width never
  // saved (0) with a summary flag on ends with 80 mm checked.
  m_paper80mm->setChecked(stored.paperWidth == 80);
  m_paper58mm->setChecked(stored.paperWidth == 58);
}

void PrintSettingsDialog::showEvent(QShowEvent* event) {
  applyWindowColor(this, m_windowColor);
  QDialog::showEvent(event);
}

void PrintSettingsDialog::matchPaper58To80() { m_paper58mm->setChecked(!m_paper80mm->isChecked()); }

void PrintSettingsDialog::matchPaper80To58() { m_paper80mm->setChecked(!m_paper58mm->isChecked()); }

void PrintSettingsDialog::save() {
  try {
    // Reload first, so that values this window does not show ("ReceberAuto") keep what is stored.
    m_settings.reset();
    PrintSettings& r = settings();
    r.storeId = toIntOr(m_storeId->text(), 0);
    for (PrinterSlot slot : kSlots) slotWidgets(slot).store(r.printer(slot));
    r.printDirectly = m_printDirectly->isChecked();
    r.printAdditionalDescriptions = m_printAdditionalDescriptions->isChecked();
    r.additionalsLayout = m_breakAdditionalLines->isChecked() ? AdditionalsLayout::OnePerLine
                                                              : AdditionalsLayout::JoinedByCategory;
    r.paperWidth = m_paper58mm->isChecked() ? 58 : 80;
    // Every order of a printer with 0 copies is marked printed without paper: said before it is so.
    for (PrinterSlot slot : kSlots) {
      const PrinterSettings& printer = r.printer(slot);
      if (printer.isConfigured() && printer.copies <= 0 &&
          !ui::askYesNo(this,
                        QStringLiteral("A impressora \"%1\" de \"%2\" está com 0 cópias: nenhuma via será "
                                       "impressa e os pedidos serão marcados como impressos. Continuar?")
                            .arg(printer.printer, slotTitle(slot))))
        return;
    }
    if (!r.save()) throw Error(PrintSettings::saveFailedText());
    ui::showMessage(this, QStringLiteral("Configurações salvas com sucesso!"));
    // Kept all the same: the service holds such a slot's orders until the printer is back.
    const QStringList installed = QPrinterInfo::availablePrinterNames();
    QStringList missing;
    for (PrinterSlot slot : kSlots) {
      const QString& name = r.printer(slot).printer;
      if (r.printer(slot).isConfigured() && !isInstalled(installed, name))
        missing << QStringLiteral("\"%1\" de \"%2\"").arg(name, slotTitle(slot));
    }
    if (!missing.isEmpty()) ui::showMessage(this, missingPrintersText(missing));
    // A queue without a driver prints the receipt's PDF bytes as they are: garbage on the paper.
    for (PrinterSlot slot : kSlots) {
      const PrinterSettings& printer = r.printer(slot);
      if (!printer.escPos && printer.isConfigured() &&
          m_rawQueues.contains(printer.printer, Qt::CaseInsensitive))
        ui::showMessage(this,
                        QStringLiteral("A impressora \"%1\" de \"%2\" é uma fila sem driver: sem ESC/POS "
                                       "marcado ela imprime caracteres sem sentido. Marque ESC/POS para ela.")
                            .arg(printer.printer, slotTitle(slot)));
    }
  } catch (const std::exception& e) {
    ui::showMessage(this, errorText(e), ui::MessageKind::Error);
  }
}

}  // namespace impresso
