// The print settings window against the real registry store of a private profile and the printers
// of the private CUPS (scripts/services/cups-start, which scripts/test starts; without it the cases
// that add queues fail).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <limits>
#include <memory>

#include "platform/registry.h"
#include "printing/cups_jobs.h"
#include "settings/local_settings.h"
#include "settings/print_settings.h"
#include "support/cups_queues.h"
#include "support/escpos_printer.h"
#include "ui/add_printer_dialog.h"
#include "ui/caption_contrast.h"
#include "ui/print_settings_dialog.h"
#include "ui/window_colors.h"
#include "ui/window_test_support.h"

using namespace impresso;
using testsupport::UiRecorder;

namespace {

// Drives the print settings window and the add-printer window through their own widgets, then
// checks what they store in the profile's settings and what they report. The fixture
// PrintSettingsDialogTest, built on testsupport::WindowTest (which gives it the recorder ui and
// the profile folder dir), seeds the store with store(), opens a window, clicks its save button
// through save() and reads the result back with stored(). Messages, questions and queued answers
// all go through ui, so every dialog is recorded rather than shown. AddPrinterDialogTest adds a
// queue name unique to the process, and CupsWithoutRights with ScopedCupsServer points the code at
// a second scheduler that refuses administration. kSaved is the text a successful save always
// records first.
const QString kSaved = QStringLiteral("Configurações salvas com sucesso!");

class PrintSettingsDialogTest : public testsupport::WindowTest {
 protected:
  // Looks a child up by object name anywhere below w. A missing name is a non-fatal failure tagged
  // with that name, and the null is still returned, so the caller decides whether to go on.
  template <class W>
  static W* find(QWidget& w, const char* name) {
    W* child = w.findChild<W*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  static QLineEdit* edit(QWidget& w, const char* name) { return find<QLineEdit>(w, name); }
  static QCheckBox* check(QWidget& w, const char* name) { return find<QCheckBox>(w, name); }
  // Named list because the slots' printer choices are combo boxes; it is not the QListWidget of
  // the add-printer window.
  static QComboBox* list(QWidget& w, const char* name) { return find<QComboBox>(w, name); }

  // Stored settings whose slots print one copy unless the test says otherwise.
  static void store(const std::function<void(PrintSettings&)>& edit) {
    // Starts from a default PrintSettings rather than from the store, so any field the callback
    // leaves alone is saved at its default.
    PrintSettings r;
    // Without this, a slot would be saved with the default copy count, and tests that only choose
    // a printer would trip the zero-copies question.
    for (PrinterSettings& printer : r.printers) printer.copies = 1;
    edit(r);
    // A failed ASSERT here returns only from store(); the test body goes on, with the failure
    // already recorded.
    ASSERT_TRUE(r.save());
  }
  // Reloads from the store on every call, so it shows what the last save wrote, not what the
  // window holds.
  static PrintSettings stored() { return PrintSettings::load(); }
  // The click runs the window's save path synchronously, including any message or question, which
  // ui records before click() returns.
  static void save(PrintSettingsDialog& w) { find<QPushButton>(w, "saveButton")->click(); }
};

TEST_F(PrintSettingsDialogTest, ShowsEveryControlWhereDesigned) {
  PrintSettingsDialog w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Configurações de impressão"));
  // The designed window, with a row for each slot's ESC/POS box: the second slot sits 22 lower,
  // the totem slot 44 lower; the button that adds a printer takes 30 more under the slots.
  EXPECT_EQ(w.size(), QSize(489, 579 + 74));
  // The window offers only a close button, with no minimise or maximise.
  EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);

  // One expected control: its object name, its rectangle in its parent's coordinates, and its
  // caption, or nullptr where it has no text to compare.
  struct Placed {
    const char* name;
    QRect rect;
    const char* caption;
  };
  const char* escPos = "ESC/POS (impressora térmica sem driver)";
  // pos() is relative to the parent, so the rows inside printersGroup, optionsGroup and storeGroup
  // are measured from their group's corner. For example, printDirectly at (14, 12) sits inside
  // optionsGroup at (8, 368). The first summary box is at x 300 while the other two are at 298.
  const Placed table[] = {
      {"printersGroup", {8, 8, 473, 283 + 74}, "Impressoras"},
      {"firstPrinter", {14, 72, 280, 24}, nullptr},
      {"firstMargin", {300, 72, 75, 23}, nullptr},
      {"firstCopies", {382, 72, 75, 23}, nullptr},
      {"firstSummary", {300, 101, 159, 17}, "Impressão resumida"},
      {"firstEscPos", {14, 101, 280, 17}, escPos},
      {"secondPrinter", {14, 152 + 22, 280, 24}, nullptr},
      {"secondMargin", {300, 152 + 22, 75, 23}, nullptr},
      {"secondCopies", {382, 152 + 22, 75, 23}, nullptr},
      {"secondSummary", {298, 176 + 22, 159, 17}, "Impressão resumida"},
      {"secondEscPos", {14, 176 + 22, 280, 17}, escPos},
      {"totemPrinter", {14, 237 + 44, 280, 24}, nullptr},
      {"totemMargin", {300, 237 + 44, 75, 23}, nullptr},
      {"totemCopies", {382, 237 + 44, 75, 23}, nullptr},
      {"totemSummary", {298, 261 + 44, 159, 17}, "Impressão resumida"},
      {"totemEscPos", {14, 261 + 44, 280, 17}, escPos},
      {"addPrinterButton", {277, 283 + 44, 180, 25}, "Adicionar impressora…"},
      {"optionsGroup", {8, 294 + 74, 473, 113}, "Parâmetros de impressão"},
      {"printDirectly", {14, 12, 227, 38}, "Imprimir diretamente na impressora"},
      {"printAdditionalDescriptions", {14, 42, 227, 38}, "Imprimir descrição dos adicionais"},
      {"breakAdditionalLines", {14, 72, 271, 38}, "Usar quebra de linha nos adicionais"},
      {"paper80mm", {278, 22, 179, 17}, "Tamanho do papel 80mm"},
      {"paper58mm", {278, 49, 163, 17}, "Tamanho do papel 58mm"},
      {"storeGroup", {8, 410 + 74, 473, 74}, "Id da empresa"},
      {"storeId", {14, 41, 443, 23}, nullptr},
      {"saveButton", {8, 519 + 74, 473, 37}, "Gravar dados"},
  };
  for (const Placed& p : table) {
    QWidget* c = find<QWidget>(w, p.name);
    // find() has already recorded the failure, and checking geometry on a null would crash.
    if (!c) continue;
    // A caption wider than the design in the stand-in font may widen a box, never move it.
    EXPECT_EQ(c->pos(), p.rect.topLeft()) << p.name;
    // Height and position are exact; only the width may grow, as noted above.
    EXPECT_EQ(c->height(), p.rect.height()) << p.name;
    EXPECT_GE(c->width(), p.rect.width()) << p.name;
    // With nothing stored, every check box on a new window starts unchecked.
    if (auto* box = qobject_cast<QCheckBox*>(c)) {
      EXPECT_EQ(box->text(), QString::fromUtf8(p.caption)) << p.name;
      EXPECT_FALSE(box->isChecked()) << p.name;
    } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
      EXPECT_EQ(group->title(), QString::fromUtf8(p.caption));
    } else if (auto* button = qobject_cast<QPushButton*>(c)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(p.caption));
      // "Gravar dados" is a speed button; the one that adds a printer is reached with Tab.
      EXPECT_EQ(button->focusPolicy() == Qt::NoFocus, button->objectName() == u"saveButton") << p.name;
    }
  }
  // Collects the text of every label below the window, whatever its parent, so headings are found
  // without naming them.
  QStringList labels;
  for (QLabel* l : w.findChildren<QLabel*>()) labels << l->text();
  for (const char* t : {"Impressão 1", "Impressão 2", "Impressora Totem", "Impressora", "Margem", "Cópias",
                        "Company_id", "Obs: O campo (company_id) é o id da loja"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(t))) << t;
  // One "Cópias" header per slot; a stray or missing header changes the count.
  EXPECT_EQ(labels.count(QStringLiteral("Cópias")), 3);
  // The ESC/POS box stays clear of the summary box beside it.
  for (const char* slot : {"first", "second", "totem"}) {
    // The object names are built from the slot prefix, so first, second and totem each compare
    // their own pair.
    const QRect box = check(w, (std::string(slot) + "EscPos").c_str())->geometry();
    EXPECT_FALSE(box.intersects(check(w, (std::string(slot) + "Summary").c_str())->geometry())) << slot;
  }
}

TEST_F(PrintSettingsDialogTest, TabVisitsOptionsThenSlotsThenStoreId) {
  PrintSettingsDialog w;
  w.show();
  QApplication::setActiveWindow(&w);
  // The walk starts and ends on breakAdditionalLines, so the expected list also proves that Tab
  // wraps around to the start.
  check(w, "breakAdditionalLines")->setFocus();
  const char* expected[] = {"breakAdditionalLines",
                            "printDirectly",
                            "printAdditionalDescriptions",
                            "paper80mm",
                            "paper58mm",
                            "firstPrinter",
                            "firstMargin",
                            "firstCopies",
                            "firstSummary",
                            "firstEscPos",
                            "secondPrinter",
                            "secondMargin",
                            "secondCopies",
                            "secondSummary",
                            "secondEscPos",
                            "totemPrinter",
                            "totemMargin",
                            "totemCopies",
                            "totemSummary",
                            "totemEscPos",
                            "addPrinterButton",
                            "storeId",
                            "breakAdditionalLines"};
  for (const char* name : expected) {
    // Reads the real application focus after each Tab, so the window has to be shown and active
    // for any focus to exist.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // An editable list's own line edit holds the focus for it.
    QWidget* owner = qobject_cast<QComboBox*>(focus->parentWidget()) ? focus->parentWidget() : focus;
    EXPECT_EQ(owner->objectName(), QLatin1String(name));
    // The key is sent to the widget holding the focus, the inner line edit for a combo, as a real
    // key press would be.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focus, &tab);
  }
}

TEST_F(PrintSettingsDialogTest, PrinterListsHoldTheInstalledPrinters) {
  // Read before the window is built, so both see the same set of installed printers, in the same
  // order.
  const QStringList installed = QPrinterInfo::availablePrinterNames();
  PrintSettingsDialog w;
  for (const char* name : {"firstPrinter", "secondPrinter", "totemPrinter"}) {
    QComboBox* c = list(w, name);
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    // With nothing stored there is no extra "não encontrada" entry, so each list matches the
    // installed names exactly and in order.
    EXPECT_EQ(items, installed) << name;
    EXPECT_TRUE(c->isEditable());
    EXPECT_EQ(c->currentText(), QString()) << "nothing stored, nothing selected";
  }
}

// A queue of the test's own on the private CUPS, removed with it.
struct TestQueue {
  explicit TestQueue(const QString& queue) : name(queue) { printtest::addQueue(name); }
  ~TestQueue() { printtest::deleteQueue(name); }
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;
  QString name;
};

// Returns a combo box's entries in display order, so tests can use contains, count and filter on
// them.
QStringList items(QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

TEST_F(PrintSettingsDialogTest, StoredPrinterNotInstalledStaysListedAndIsKept) {
  // Stays installed for the whole test, so the slots have one real queue to compare against.
  TestQueue present(QStringLiteral("ConfigPresente"));
  {
    TestQueue removed(QStringLiteral("ConfigRemovida"));  // installed once, gone since
  }
  store([](PrintSettings& r) {
    r.printer(PrinterSlot::First).printer = QStringLiteral("ConfigRemovida");
    r.printer(PrinterSlot::Second).printer = QStringLiteral("configpresente");  // queue names ignore case
    r.paperWidth = 80;
  });
  // Other test programs add and remove queues of their own meanwhile: only this test's are compared.
  const QString missing = QStringLiteral("ConfigRemovida (não encontrada)");
  PrintSettingsDialog w;
  QComboBox* first = list(w, "firstPrinter");
  // The missing name appears only with its suffix: the bare name is no installed printer, and the
  // suffixed entry is added exactly once.
  EXPECT_TRUE(items(first).contains(present.name));
  EXPECT_FALSE(items(first).contains(QStringLiteral("ConfigRemovida")));
  EXPECT_EQ(items(first).count(missing), 1);
  EXPECT_EQ(first->currentIndex(), first->count() - 1) << "listed after the installed printers";
  EXPECT_EQ(first->currentText(), missing);
  EXPECT_EQ(first->lineEdit()->cursorPosition(), 0) << "a long name shows its start";
  // Only the slot that names it lists it.
  for (const char* other : {"secondPrinter", "totemPrinter"}) {
    EXPECT_TRUE(items(list(w, other)).contains(present.name)) << other;
    EXPECT_TRUE(items(list(w, other)).filter(QStringLiteral("não encontrada")).isEmpty()) << other;
  }
  // The stored lower-case name is matched against the installed queue, so the list shows the
  // queue's own spelling, "ConfigPresente".
  EXPECT_EQ(list(w, "secondPrinter")->currentText(), present.name);
  EXPECT_EQ(list(w, "totemPrinter")->currentText(), QString());

  save(w);
  auto r = stored();
  EXPECT_EQ(r.printer(PrinterSlot::First).printer, QStringLiteral("ConfigRemovida"));
  // Saving writes back that installed spelling rather than the lower-case one that was stored.
  EXPECT_EQ(r.printer(PrinterSlot::Second).printer, present.name);
  EXPECT_EQ(r.printer(PrinterSlot::Totem).printer, QString());
  // Success comes first, then one Information message for the slot whose printer is not installed.
  EXPECT_EQ(ui.texts(),
            (std::vector<QString>{
                kSaved, QStringLiteral("A impressora \"ConfigRemovida\" de \"Impressão 1\" não está "
                                       "instalada neste computador; os pedidos para ela aguardam "
                                       "até que seja instalada.")}));
  for (const auto& m : ui.messages) EXPECT_EQ(m.kind, ui::MessageKind::Information);

  // An installed printer chosen in its place: nothing to warn about; and back again.
  ui.messages.clear();
  first->setCurrentIndex(first->findText(present.name));
  save(w);
  EXPECT_EQ(stored().printer(PrinterSlot::First).printer, present.name);
  EXPECT_EQ(ui.texts(), std::vector<QString>{kSaved});
  // The suffixed entry is still last, so choosing it again and saving stores the bare name; the
  // suffix is only for display.
  first->setCurrentIndex(first->count() - 1);
  save(w);
  EXPECT_EQ(stored().printer(PrinterSlot::First).printer, QStringLiteral("ConfigRemovida"));

  // Whatever is typed into a list is stored as the printer's name, and warned about when it is not
  // installed.
  ui.messages.clear();
  first->setCurrentIndex(first->findText(present.name));
  list(w, "totemPrinter")->setEditText(QStringLiteral("Digitada à mão"));
  save(w);
  EXPECT_EQ(stored().printer(PrinterSlot::Totem).printer, QStringLiteral("Digitada à mão"));
  // Two messages: kSaved, then the warning for the typed name.
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_TRUE(ui.messages[1].text.startsWith(
      QStringLiteral("A impressora \"Digitada à mão\" de \"Impressora Totem\" não está instalada")));
}

TEST_F(PrintSettingsDialogTest, SavingWarnsOnceAboutEveryPrinterNotInstalled) {
  TestQueue present(QStringLiteral("ConfigAviso"));
  // One stored trio of slot names and the single warning expected on saving, or nullptr when no
  // warning should follow.
  struct Case {
    const char* first;
    const char* second;
    const char* totem;
    const char* warning;  // nullptr: none
  };
  // One missing name gives the singular sentence. Two are joined with "e". Three are listed with a
  // comma and a final "e". Slots whose printer is installed are left out of the sentence.
  const Case cases[] = {
      {"", "X", "",
       "A impressora \"X\" de \"Impressão 2\" não está instalada neste computador; os pedidos para ela "
       "aguardam até que seja instalada."},
      {"Sumiu1", "ConfigAviso", "Sumiu3",
       "As impressoras \"Sumiu1\" de \"Impressão 1\" e \"Sumiu3\" de \"Impressora Totem\" não estão "
       "instaladas neste computador; os pedidos para elas aguardam até que sejam instaladas."},
      {"Sumiu1", "Sumiu2", "Sumiu3",
       "As impressoras \"Sumiu1\" de \"Impressão 1\", \"Sumiu2\" de \"Impressão 2\" e \"Sumiu3\" de "
       "\"Impressora Totem\" não estão instaladas neste computador; os pedidos para elas aguardam até que "
       "sejam instaladas."},
      // Installed, empty and blank slots: nothing to warn about, and empty slots stay empty.
      {"ConfigAviso", "", "   ", nullptr},
  };
  for (const Case& c : cases) {
    // Each case is tagged with its warning, so a failure shows which trio was running.
    SCOPED_TRACE(c.warning ? c.warning : "no warning");
    store([&](PrintSettings& r) {
      r.printer(PrinterSlot::First).printer = QString::fromUtf8(c.first);
      r.printer(PrinterSlot::Second).printer = QString::fromUtf8(c.second);
      r.printer(PrinterSlot::Totem).printer = QString::fromUtf8(c.totem);
      r.paperWidth = 80;
    });
    ui.messages.clear();
    // A new window for each case, so it loads the trio just stored.
    PrintSettingsDialog w;
    save(w);
    // The warning, when there is one, always follows the success text.
    std::vector<QString> expected{kSaved};
    if (c.warning) expected.push_back(QString::fromUtf8(c.warning));
    EXPECT_EQ(ui.texts(), expected);
    const auto r = stored();
    EXPECT_EQ(r.printer(PrinterSlot::First).printer, QString::fromUtf8(c.first));
    EXPECT_EQ(r.printer(PrinterSlot::Second).printer, QString::fromUtf8(c.second));
    // A blank name is saved trimmed: "   " becomes an empty slot, not a printer named with spaces.
    EXPECT_EQ(r.printer(PrinterSlot::Totem).printer, QString::fromUtf8(c.totem).trimmed());
  }
}

TEST_F(PrintSettingsDialogTest, PrinterRemovedWhileTheWindowIsOpenIsWarnedAboutOnSaving) {
  // Held through a unique_ptr so the queue can be deleted while the window is open.
  auto queue = std::make_unique<TestQueue>(QStringLiteral("ConfigSaindo"));
  store([](PrintSettings& r) {
    r.printer(PrinterSlot::Totem).printer = QStringLiteral("ConfigSaindo");
    r.paperWidth = 80;
  });
  PrintSettingsDialog w;
  // At load time the queue is installed, so the list shows its plain name with no suffix.
  EXPECT_EQ(list(w, "totemPrinter")->currentText(), QStringLiteral("ConfigSaindo"));
  // Deletes the queue after the window has listed it; the check on saving has to look at the
  // printers installed at that moment.
  queue.reset();
  save(w);
  EXPECT_EQ(stored().printer(PrinterSlot::Totem).printer, QStringLiteral("ConfigSaindo"));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_TRUE(
      ui.messages[1].text.startsWith(QStringLiteral("A impressora \"ConfigSaindo\" de \"Impressora Totem\"")))
      << ui.messages[1].text.toStdString();
}

TEST_F(PrintSettingsDialogTest, EscPosChoicePerSlotAndTheWarningForARawQueue) {
  // A queue without a driver (made as a thermal printer's is) and one with a driver.
  const QString rawName = QStringLiteral("ConfigCrua");
  // Removes any queue left by an earlier interrupted run, so the add below starts from nothing.
  printtest::deleteQueue(rawName);
  // Added through the script with a socket address and no driver, as a thermal printer's queue is.
  printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"),
                   {QStringLiteral("add"), rawName, QStringLiteral("socket://127.0.0.1:9")});
  // Deletes the raw queue when the test ends, however it ends.
  struct RemoveRaw {
    QString name;
    ~RemoveRaw() { printtest::deleteQueue(name); }
  } removeRaw{rawName};
  TestQueue driver(QStringLiteral("ConfigDriver"));
  store([&](PrintSettings& r) {
    r.printer(PrinterSlot::First).printer = rawName;
    r.printer(PrinterSlot::Second).printer = driver.name;
    r.printer(PrinterSlot::Totem).printer = QStringLiteral("configcrua");  // queue names ignore case
    r.printer(PrinterSlot::Totem).escPos = true;
    r.paperWidth = 80;
  });
  PrintSettingsDialog w;
  // isHidden() follows the window's own show and hide calls on the label; the window is never
  // shown, so isVisible() would be false for every label.
  const auto warned = [&](const char* label) { return !find<QLabel>(w, label)->isHidden(); };
  EXPECT_FALSE(check(w, "firstEscPos")->isChecked());
  EXPECT_FALSE(check(w, "secondEscPos")->isChecked());
  EXPECT_TRUE(check(w, "totemEscPos")->isChecked());
  EXPECT_EQ(find<QLabel>(w, "firstNeedsEscPos")->text(), QStringLiteral("(precisa de ESC/POS)"));
  EXPECT_TRUE(warned("firstNeedsEscPos"));
  EXPECT_FALSE(warned("secondNeedsEscPos"));  // a driver's queue takes the PDF
  EXPECT_FALSE(warned("totemNeedsEscPos"));   // already ESC/POS

  // Turning ESC/POS on for the raw queue's slot hides that slot's warning at once, before any
  // save.
  check(w, "firstEscPos")->click();
  EXPECT_FALSE(warned("firstNeedsEscPos"));
  QComboBox* second = list(w, "secondPrinter");
  // Choosing the raw queue from the list shows the warning in the second slot.
  second->setCurrentIndex(second->findText(rawName));
  EXPECT_TRUE(warned("secondNeedsEscPos"));
  // Typed text counts as the choice: typing the driver queue's name hides the warning again.
  second->setEditText(driver.name);
  EXPECT_FALSE(warned("secondNeedsEscPos"));
  // Turning ESC/POS off for a raw queue shows its warning; the second click restores the stored
  // choice.
  check(w, "totemEscPos")->click();
  EXPECT_TRUE(warned("totemNeedsEscPos"));
  check(w, "totemEscPos")->click();

  // Every slot that names the raw queue now has ESC/POS, so the save records only kSaved.
  save(w);
  const auto r = stored();
  EXPECT_TRUE(r.printer(PrinterSlot::First).escPos);
  EXPECT_FALSE(r.printer(PrinterSlot::Second).escPos);
  EXPECT_TRUE(r.printer(PrinterSlot::Totem).escPos);
  EXPECT_EQ(ui.texts(), std::vector<QString>{kSaved});

  // Saved without ESC/POS all the same: stored as chosen, and said after the success.
  check(w, "firstEscPos")->click();
  save(w);
  EXPECT_FALSE(stored().printer(PrinterSlot::First).escPos);
  // The earlier kSaved was not cleared, so this gives three: the first save's success, this save's
  // success, then the raw-queue notice.
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[1].text, kSaved);
  EXPECT_TRUE(ui.messages[2].text.startsWith(
      QStringLiteral("A impressora \"ConfigCrua\" de \"Impressão 1\" é uma fila sem driver")))
      << ui.messages[2].text.toStdString();
}

// 0 copies on a slot with a printer marks every order printed without paper: asked before saving.
TEST_F(PrintSettingsDialogTest, ZeroCopiesOnASlotWithAPrinterAsksBeforeSaving) {
  // The queue has to be installed, since only a slot with a printer prompts the question.
  TestQueue queue(QStringLiteral("ConfigZero"));
  // Runs once answering no and once answering yes.
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    store([&](PrintSettings& r) {
      r.printer(PrinterSlot::Second).printer = queue.name;
      // Two copies are stored, so a refusal can be told apart from a save of 0.
      r.printer(PrinterSlot::Second).copies = 2;
      r.paperWidth = 80;
    });
    ui.messages.clear();
    ui.questions.clear();
    // The reply ui gives to the next question.
    ui.answers = {yes};
    PrintSettingsDialog w;
    edit(w, "secondCopies")->setText(QStringLiteral("0"));
    edit(w, "firstCopies")->setText(QStringLiteral("0"));  // no printer there: nothing to ask
    save(w);
    // Exactly one question: the first slot also has 0 copies but names no printer.
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0],
              QStringLiteral("A impressora \"ConfigZero\" de \"Impressão 2\" está com 0 cópias: "
                             "nenhuma via será impressa e os pedidos serão marcados como "
                             "impressos. Continuar?"));
    // Yes saves 0 copies; no leaves the stored 2 in place.
    EXPECT_EQ(stored().printer(PrinterSlot::Second).copies, yes ? 0 : 2);
    // Answering no writes nothing and records no message at all, not even kSaved.
    EXPECT_EQ(ui.texts(), yes ? std::vector<QString>{kSaved} : std::vector<QString>{});
  }
}

// A receipt printer on the impresso-escpos backend that answers no status request: once a job has
// gone to it, its slot says its paper is not confirmed.
TEST_F(PrintSettingsDialogTest, PrinterWithoutStatusAnswersIsNotedUnconfirmed) {
  // A local test printer set to answer no status requests.
  testsupport::EscPosPrinter silent;
  silent.setSilent(true);
  const QString name = QStringLiteral("ConfigSemEstado");
  // Clears any queue of that name left by an earlier run before adding it.
  printtest::deleteQueue(name);
  // The queue's address points the ESC/POS backend at the silent printer's port.
  printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-queue"),
                   {QStringLiteral("add"), name,
                    QStringLiteral("impresso-escpos://127.0.0.1:%1/?answer=0.3").arg(silent.port())});
  struct RemoveQueue {
    QString name;
    ~RemoveQueue() { printtest::deleteQueue(name); }
  } removeQueue{name};
  // A small raw job, sent so the queue has had a job to report on.
  QTemporaryFile job;
  ASSERT_TRUE(job.open());
  job.write("\x1b@teste\n");
  job.flush();
  const CupsJobs cups;
  // Sent raw, so the bytes go to the backend without a PDF conversion.
  const int id = cups.submitFile(name, job.fileName(), QStringLiteral("teste"), DocumentFormat::Raw);
  // Polls up to 300 times, 100 ms apart, so it gives up after about 30 seconds.
  for (int i = 0; i < 300 && cups.jobState(id).state != JobState::Completed; ++i) QThread::msleep(100);
  ASSERT_EQ(cups.jobState(id).state, JobState::Completed);

  // The slot names the queue with ESC/POS on, the case in which the unconfirmed note applies.
  store([&](PrintSettings& r) {
    r.printer(PrinterSlot::First).printer = name;
    r.printer(PrinterSlot::First).escPos = true;
  });
  PrintSettingsDialog w;
  const auto shown = [&](const char* label) { return !find<QLabel>(w, label)->isHidden(); };
  // Shown only on the slot that names the queue; the second slot is empty, so its note stays
  // hidden.
  EXPECT_EQ(find<QLabel>(w, "firstUnconfirmed")->text(), QStringLiteral("(sem confirmação de papel)"));
  EXPECT_TRUE(shown("firstUnconfirmed"));
  EXPECT_FALSE(shown("secondUnconfirmed"));
  // Without ESC/POS the queue needs it first: that warning takes the place.
  check(w, "firstEscPos")->click();
  EXPECT_TRUE(shown("firstNeedsEscPos"));
  EXPECT_FALSE(shown("firstUnconfirmed"));
}

// A private CUPS that refuses what needs lpadmin's rights, as a system's scheduler does for a user
// outside its administrators' group: its policy wants @SYSTEM, a group nobody here is in.
class CupsWithoutRights {
 public:
  // Starts a second scheduler under its own temporary folder. The script's output carries the
  // address in CUPS_SERVER='…', which becomes m_server and stays empty when there is no match.
  CupsWithoutRights() {
    const QString started =
        printtest::runOk(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-start"),
                         {m_dir.path() + QStringLiteral("/cups")});
    m_server = QRegularExpression(QStringLiteral("CUPS_SERVER='([^']*)'")).match(started).captured(1);
    // Puts a Limit block right after the opening of the default policy, so adding or changing
    // printers and listing devices require the system group.
    edit(QStringLiteral("/etc/cupsd.conf"), QStringLiteral("<Policy default>\n"),
         QStringLiteral("<Policy default>\n  <Limit CUPS-Add-Modify-Printer CUPS-Get-Devices>\n    AuthType "
                        "Default\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n"));
    // Makes that group one that no user here belongs to.
    edit(QStringLiteral("/etc/cups-files.conf"), QStringLiteral("SystemGroup root"),
         QStringLiteral("SystemGroup nogroup"));
    // Reloaded once the log says so a second time (the first was the start).
    printtest::runOk(QStringLiteral("kill"),
                     {QStringLiteral("-HUP"), file(QStringLiteral("/cupsd.pid")).trimmed()});
    // Waits up to 200 × 50 ms, about 10 seconds, for the second reload line; after that it goes on
    // regardless.
    for (int i = 0;
         i < 200 && file(QStringLiteral("/log/error_log")).count(QStringLiteral("Full reload complete")) < 2;
         ++i)
      QThread::msleep(50);
  }
  // Stops the scheduler in the destructor body, which runs before m_dir and its files are removed.
  ~CupsWithoutRights() {
    printtest::run(QStringLiteral(IMPRESSO_SOURCE_DIR "/scripts/services/cups-stop"),
                   {m_dir.path() + QStringLiteral("/cups")});
  }
  QString server() const { return m_server; }

 private:
  // Reads a file relative to the scheduler's folder. A file that is missing or unreadable yields
  // an empty string, so the reload count stays 0 and edit()'s check fails.
  QString file(const QString& name) const {
    QFile f(m_dir.path() + QStringLiteral("/cups") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // Replaces every occurrence of from and rewrites the whole file. A failed ASSERT returns from
  // edit only, leaving the file as it was.
  void edit(const QString& name, const QString& from, const QString& to) const {
    QString text = file(name);
    ASSERT_TRUE(text.contains(from)) << name.toStdString();
    text.replace(from, to);
    QFile f(m_dir.path() + QStringLiteral("/cups") + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }

  // Removed when the object dies, after the destructor has stopped the scheduler using it.
  QTemporaryDir m_dir;
  QString m_server;
};

// Points libcups and lpadmin at another scheduler while it lives.
class ScopedCupsServer {
 public:
  // Keeps the previous value so the destructor can restore it; every cups call made while the
  // object lives goes to server.
  explicit ScopedCupsServer(const QString& server) : m_old(qgetenv("CUPS_SERVER")) {
    qputenv("CUPS_SERVER", server.toUtf8());
  }
  ~ScopedCupsServer() { qputenv("CUPS_SERVER", m_old); }

 private:
  QByteArray m_old;
};

class AddPrinterDialogTest : public PrintSettingsDialogTest {
 protected:
  void SetUp() override {
    PrintSettingsDialogTest::SetUp();
    // Installs the ESC/POS backend that the add-printer window offers and the created queues use.
    testsupport::installEscPosBackend();
    // Deletes the per-process queue before each test, so a leftover from a crashed run cannot trip
    // the "already exists" refusal.
    printtest::deleteQueue(m_queue);
  }
  void TearDown() override {
    printtest::deleteQueue(m_queue);
    PrintSettingsDialogTest::TearDown();
  }
  static void waitForSearch(AddPrinterDialog& d) {
    // The spy is attached after the window is built and waits up to kSearchSeconds plus 20 seconds
    // for the search to report.
    QSignalSpy done(&d, &AddPrinterDialog::searchFinished);
    ASSERT_TRUE(done.wait((AddPrinterDialog::kSearchSeconds + 20) * 1000));
  }
  static QStringList listed(AddPrinterDialog& d) {
    QStringList out;
    // Returns the search results' captions, in the order the window lists them.
    auto* list = find<QListWidget>(d, "foundPrinters");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  // Types the name and address and asks for the queue; returns once the window has answered.
  static void create(AddPrinterDialog& d, const QString& name, const QString& address) {
    edit(d, "queueName")->setText(name);
    edit(d, "address")->setText(address);
    QSignalSpy done(&d, &AddPrinterDialog::creationFinished);
    find<QPushButton>(d, "createButton")->click();
    // A refusal may arrive during the click itself, so a signal already counted ends the wait;
    // otherwise it waits up to 70 seconds.
    ASSERT_TRUE(done.count() > 0 || done.wait(70000));
  }
  static QString deviceUri(const QString& queue) {
    // The trimmed lpstat -v line for the queue; the tests take an empty string to mean no such
    // queue.
    return printtest::run(QStringLiteral("lpstat"), {QStringLiteral("-v"), queue}).out.trimmed();
  }

  // Carries the process id, so test programs running at the same time each use their own queue.
  const QString m_queue = QStringLiteral("Cozinha_%1").arg(QCoreApplication::applicationPid());
};

// The backend's own entry offers a network printer whose address the person types; the window
// answers while the scheduler searches.
TEST_F(AddPrinterDialogTest, ListsWhatTheSchedulerFindsAndProposesAQueue) {
  AddPrinterDialog d;
  d.show();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Adicionar impressora"));
  // The search starts as the window opens, and searching again stays disabled until it ends.
  EXPECT_TRUE(find<QLabel>(d, "searchStatus")->text().startsWith(QStringLiteral("Procurando impressoras")));
  EXPECT_FALSE(find<QPushButton>(d, "searchAgainButton")->isEnabled());
  waitForSearch(d);
  const QString network = QStringLiteral("Impressora ESC/POS na rede (confirma o papel)");
  // On failure, the message lists every entry found, joined by '|'.
  ASSERT_TRUE(listed(d).contains(network)) << listed(d).join(u'|').toStdString();
  EXPECT_TRUE(find<QPushButton>(d, "searchAgainButton")->isEnabled());
  // The test queues' PDF backend is no receipt printer: not offered.
  EXPECT_TRUE(listed(d).filter(QStringLiteral("PDF")).isEmpty());

  // Choosing the network entry proposes the queue name "Termica" and leaves the address for the
  // person to type.
  find<QListWidget>(d, "foundPrinters")->setCurrentRow(int(listed(d).indexOf(network)));
  EXPECT_EQ(edit(d, "queueName")->text(), QStringLiteral("Termica"));
  EXPECT_EQ(edit(d, "address")->text(), QString());
  edit(d, "address")->setText(QStringLiteral("192.168.0.50:9101"));
  // The address label previews the device URI, built from the typed host and port.
  EXPECT_EQ(find<QLabel>(d, "uri")->text(), QStringLiteral("impresso-escpos://192.168.0.50:9101"));
  EXPECT_TRUE(testsupport::saveScreenshot(&d, QStringLiteral("add_printer_dialog")));
}

TEST_F(AddPrinterDialogTest, CaptionsStayReadableOnAnyStoreColour) {
  for (quint32 color :
       {testsupport::kLightStoreColor, testsupport::kDarkStoreColor, testsupport::kOrangeStoreColor}) {
    SCOPED_TRACE(color);
    // The second argument is the store's colour the window is drawn with.
    AddPrinterDialog d(nullptr, color);
    d.show();
    testsupport::expectCaptionsReadable(&d);
    // Lets each window's search finish before the next window is made.
    waitForSearch(d);
  }
}

// "Cancelar" closes the window at once, mid-search; the search's late answer finds it gone.
TEST_F(AddPrinterDialogTest, CancelDuringTheSearchClosesAtOnce) {
  // Made on the heap so it can be deleted while its search is still running.
  auto* d = new AddPrinterDialog;
  d->show();
  find<QPushButton>(*d, "cancelButton")->click();
  EXPECT_FALSE(d->isVisible());
  // The window has already been hidden and rejected when click() returns.
  EXPECT_EQ(d->result(), QDialog::Rejected);
  delete d;
  QElapsedTimer waited;
  waited.start();
  // Pumps events for kSearchSeconds plus 2 seconds, so a late search answer is delivered after the
  // window is gone; the test passes if nothing crashes.
  while (waited.elapsed() < (AddPrinterDialog::kSearchSeconds + 2) * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QThread::msleep(20);
  }
}

TEST_F(AddPrinterDialogTest, RefusesANameOrAddressItCannotUseAndMakesNothing) {
  AddPrinterDialog d;
  // The search is over before any creation is tried, so its own messages do not mix with the
  // refusals.
  waitForSearch(d);
  struct Case {
    const char *name, *address, *says;
  };
  // Each case names a queue name and an address, and gives a fragment the single error must
  // contain.
  const Case cases[] = {
      {"Cozinha 1;touch x", "127.0.0.1", "Nome da fila inválido"},
      {"", "127.0.0.1", "Nome da fila inválido"},
      {"Balcão", "127.0.0.1", "Nome da fila inválido"},
      {"Cozinha_vazia", "", "Digite o endereço"},
      // An installed queue would be pointed elsewhere: another slot's printer, perhaps.
      {"termica80", "127.0.0.1", "Já existe uma impressora \"termica80\""},
      {"Cozinha_x", "-oProxyCommand=x", "endereço \"impresso-escpos://-oProxyCommand=x\" inválido"},
      {"Cozinha_x", "/etc/passwd", "inválido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    create(d, QString::fromUtf8(c.name), QString::fromUtf8(c.address));
    // Each refusal records exactly one message, an error, and the window reports no created queue.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
    EXPECT_TRUE(ui.messages[0].text.contains(QString::fromUtf8(c.says))) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(d.createdQueue().isEmpty());
  }
  // The refused names left the scheduler unchanged: no Cozinha_x, and Termica80 still on its PDF
  // backend.
  EXPECT_TRUE(deviceUri(QStringLiteral("Cozinha_x")).isEmpty());
  EXPECT_TRUE(deviceUri(QStringLiteral("Termica80")).contains(QStringLiteral("impresso-pdf:")));
}

// From the settings window: the queue for a printer on the network is made on the backend and
// offered at once in every slot's list.
TEST_F(AddPrinterDialogTest, MakesTheQueueAndTheSlotsOfferIt) {
  // A local ESC/POS printer whose port becomes the address of the new queue.
  testsupport::EscPosPrinter printer;
  store([](PrintSettings& r) { r.printer(PrinterSlot::First).printer = QStringLiteral("Termica80"); });
  PrintSettingsDialog w;
  // Before the window adds it, the new queue is in no slot's list.
  EXPECT_EQ(list(w, "secondPrinter")->findText(m_queue), -1);
  bool answered = false;
  // The add button opens a modal window with its own event loop, and that loop runs this timer;
  // the lambda drives the window while click() is still blocked.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<AddPrinterDialog*>(QApplication::activeModalWidget());
    // A failed ASSERT here returns only from the lambda, leaving answered false so the check after
    // the click fails.
    ASSERT_NE(d, nullptr);
    waitForSearch(*d);
    create(*d, m_queue, QStringLiteral("127.0.0.1:%1").arg(printer.port()));
    answered = true;
    if (d->isVisible()) d->reject();  // not made: the checks below say why
  });
  find<QPushButton>(w, "addPrinterButton")->click();
  ASSERT_TRUE(answered);
  // One message: the creation notice. The settings window itself has said nothing yet.
  ASSERT_EQ(ui.texts().size(), 1u);
  EXPECT_EQ(ui.texts()[0],
            QStringLiteral("Impressora \"%1\" criada em impresso-escpos://127.0.0.1:%2 (ESC/POS: cada "
                           "comprovante é confirmado no papel quando a impressora responde ao pedido de estado).")
                .arg(m_queue)
                .arg(printer.port()));
  // lpstat prints the queue's line with its device URI at the end, so endsWith checks the exact
  // address.
  EXPECT_TRUE(
      deviceUri(m_queue).endsWith(QStringLiteral("impresso-escpos://127.0.0.1:%1").arg(printer.port())))
      << deviceUri(m_queue).toStdString();
  // Every slot's list was refilled after the creation.
  for (const char* slot : {"firstPrinter", "secondPrinter", "totemPrinter"})
    EXPECT_GE(list(w, slot)->findText(m_queue), 0) << slot;
  // The slots keep what they had chosen, and the new queue is chosen and saved like any other.
  EXPECT_EQ(list(w, "firstPrinter")->currentText(), QStringLiteral("Termica80"));
  list(w, "secondPrinter")->setCurrentIndex(list(w, "secondPrinter")->findText(m_queue));
  check(w, "secondEscPos")->setChecked(true);
  save(w);
  EXPECT_EQ(stored().printer(PrinterSlot::Second).printer, m_queue);
  EXPECT_EQ(ui.texts().back(), kSaved);
}

// A scheduler that refuses lpadmin's operations: the search says why and the creation shows the
// same clear message as the command line, in a box; nothing waits for a password.
TEST_F(AddPrinterDialogTest, MissingRightsAreSaidInABox) {
  CupsWithoutRights cups;
  // An empty address would mean the second scheduler never started or printed no CUPS_SERVER line.
  ASSERT_FALSE(cups.server().isEmpty());
  // Declared after cups, so it is destroyed first: the old server is restored before the second
  // scheduler stops.
  ScopedCupsServer useIt(cups.server());
  AddPrinterDialog d;
  waitForSearch(d);
  // The search runs under the refused policy and reports the lack of rights in its status text.
  EXPECT_TRUE(
      find<QLabel>(d, "searchStatus")->text().startsWith(QStringLiteral("Sem permissão para procurar")))
      << find<QLabel>(d, "searchStatus")->text().toStdString();
  create(d, m_queue, QStringLiteral("127.0.0.1:9100"));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
  // The exact refusal text, which includes lpadmin's own "Forbidden" reply.
  EXPECT_EQ(
      ui.messages[0].text,
      QStringLiteral("Impressora não criada: sem permissão para administrar o CUPS: rode como root (sudo) ou "
                     "com um usuário do grupo lpadmin (lpadmin: Forbidden)"));
  EXPECT_TRUE(d.createdQueue().isEmpty());
  EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(PrintSettingsDialogTest, LoadsEveryValueIntoItsControl) {
  store([](PrintSettings& r) {
    r.storeId = 42;
    r.printer(PrinterSlot::First).copies = 2;
    // A negative margin is loaded and shown as typed, sign included.
    r.printer(PrinterSlot::First).leftMargin = -3;
    r.printDirectly = true;
    r.printer(PrinterSlot::Second).copies = 4;
    r.printer(PrinterSlot::Second).leftMargin = 5;
    r.printer(PrinterSlot::Second).summary = true;
    r.printer(PrinterSlot::Totem).copies = 6;
    r.printer(PrinterSlot::Totem).leftMargin = 7;
    // One line per additional shows as breakAdditionalLines checked.
    r.additionalsLayout = AdditionalsLayout::OnePerLine;
    r.printAdditionalDescriptions = false;
    // A stored 58 checks only the 58 mm box; none of the three summary flags is set here.
    r.paperWidth = 58;
  });
  PrintSettingsDialog w;
  EXPECT_EQ(edit(w, "storeId")->text(), "42");
  EXPECT_EQ(edit(w, "firstCopies")->text(), "2");
  EXPECT_EQ(edit(w, "firstMargin")->text(), "-3");
  EXPECT_EQ(edit(w, "secondCopies")->text(), "4");
  EXPECT_EQ(edit(w, "secondMargin")->text(), "5");
  EXPECT_EQ(edit(w, "totemCopies")->text(), "6");
  EXPECT_EQ(edit(w, "totemMargin")->text(), "7");
  EXPECT_TRUE(check(w, "printDirectly")->isChecked());
  EXPECT_TRUE(check(w, "breakAdditionalLines")->isChecked());
  EXPECT_FALSE(check(w, "printAdditionalDescriptions")->isChecked());
  EXPECT_FALSE(check(w, "firstSummary")->isChecked());
  EXPECT_TRUE(check(w, "secondSummary")->isChecked());
  EXPECT_FALSE(check(w, "totemSummary")->isChecked());
  EXPECT_FALSE(check(w, "paper80mm")->isChecked());
  EXPECT_TRUE(check(w, "paper58mm")->isChecked());
  // A clean load records no message.
  EXPECT_TRUE(ui.messages.empty());
}

// The paper boxes' handlers run while the boxes are loaded, so what shows depends on the summary
// flags as well as on the stored width.
TEST_F(PrintSettingsDialogTest, PaperWidthAfterLoadingAndSaving) {
  // Width as stored, summary flags for the first and totem slots, which paper boxes show after
  // loading, and the width the save writes.
  struct Case {
    int stored;
    bool summary1, summary3;
    bool shows80, shows58;
    int saves;
  };
  const Case cases[] = {
      {0, false, false, false, false, 80},  // never saved: neither box, saving stores 80
      {0, true, false, true, false, 80},    // a summary flag checks 58, then loading 58 off checks 80
      {0, false, true, true, false, 80},
      {58, false, false, false, true, 58},
      {58, true, true, false, true, 58},
      {80, false, false, true, false, 80},
      {80, true, false, true, false, 80},
      {57, false, false, false, false, 80},  // any other stored number shows neither box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << " summary " << c.summary1 << c.summary3);
    store([&](PrintSettings& r) {
      r.paperWidth = c.stored;
      r.printer(PrinterSlot::First).summary = c.summary1;
      r.printer(PrinterSlot::Totem).summary = c.summary3;
    });
    // A new window for each case, so the handlers run on a fresh load.
    PrintSettingsDialog w;
    EXPECT_EQ(check(w, "paper80mm")->isChecked(), c.shows80);
    EXPECT_EQ(check(w, "paper58mm")->isChecked(), c.shows58);
    EXPECT_EQ(check(w, "firstSummary")->isChecked(), c.summary1);
    EXPECT_EQ(check(w, "totemSummary")->isChecked(), c.summary3);
    save(w);
    // Neither box checked saves 80, as the 0 and 57 cases show.
    EXPECT_EQ(stored().paperWidth, c.saves);
  }
}

TEST_F(PrintSettingsDialogTest, KeyWithoutAnyValueLoadsDefaults) {
  // No key at all (settings never saved).
  PrintSettingsDialog w;
  // storeId shows 0, not an empty box, when nothing is stored.
  EXPECT_EQ(edit(w, "storeId")->text(), "0");
  // A slot never saved offers one copy: choosing its printer is enough to print.
  for (const char* name : {"firstCopies", "secondCopies", "totemCopies"})
    EXPECT_EQ(edit(w, name)->text(), "1");
  EXPECT_FALSE(check(w, "paper80mm")->isChecked());
  EXPECT_FALSE(check(w, "paper58mm")->isChecked());
  // A missing key is no error: the window opens without any message.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PrintSettingsDialogTest, PaperBoxesKeepExactlyOneWidthOnceChanged) {
  PrintSettingsDialog w;
  QCheckBox* p80 = check(w, "paper80mm");
  QCheckBox* p58 = check(w, "paper58mm");
  ASSERT_FALSE(p80->isChecked());
  ASSERT_FALSE(p58->isChecked());

  // Any summary box re-applies the rule: with neither width checked, 58 mm is.
  for (const char* name : {"firstSummary", "secondSummary", "totemSummary"}) {
    SCOPED_TRACE(name);
    // Clear both without the handlers to start again.
    p58->blockSignals(true);
    p80->blockSignals(true);
    p58->setChecked(false);
    p80->setChecked(false);
    p58->blockSignals(false);
    p80->blockSignals(false);
    check(w, name)->click();
    EXPECT_TRUE(p58->isChecked());
    EXPECT_FALSE(p80->isChecked());
  }

  // Checking 80 unchecks 58.
  p80->click();
  EXPECT_TRUE(p80->isChecked());
  EXPECT_FALSE(p58->isChecked());
  // Unchecking the only checked width checks the other, so 58 comes back.
  p80->click();
  EXPECT_FALSE(p80->isChecked());
  EXPECT_TRUE(p58->isChecked());
  // The same rule the other way: unchecking 58 checks 80.
  p58->click();
  EXPECT_TRUE(p80->isChecked());
  EXPECT_FALSE(p58->isChecked());
  // With 80 mm checked a summary box changes nothing.
  check(w, "secondSummary")->click();
  EXPECT_TRUE(p80->isChecked());
  EXPECT_FALSE(p58->isChecked());
}

TEST_F(PrintSettingsDialogTest, SavesWhatWasTypedWithTheParsingRules) {
  struct Case {
    const char *id, *copies, *margin;
    int savedId, savedCopies, savedMargin;
  };
  const Case cases[] = {
      {"x", "abc", "", 0, 1, 1},      // not numbers: id 0, copies and margin 1
      {"", "-2", "-5", 0, -2, -5},    // negatives are kept
      {"17", "3", "0", 17, 3, 0},     //
      {" 8 ", "+4", "1.5", 8, 4, 1},  // blanks around and a sign are fine, a fraction is not
      {"99999999999", "2147483647", "-2147483648", 0, 2147483647,
       std::numeric_limits<int>::min()},  // out of range
  };
  // One window for every case; each save reads whatever the boxes hold at that moment.
  PrintSettingsDialog w;
  for (const Case& c : cases) {
    // The copies text names the case in a failure.
    SCOPED_TRACE(c.copies);
    edit(w, "storeId")->setText(QString::fromUtf8(c.id));
    // The same text goes into all three slots, so each slot's field must parse it the same way.
    for (const char* name : {"firstCopies", "secondCopies", "totemCopies"}) edit(w, name)->setText(c.copies);
    for (const char* name : {"firstMargin", "secondMargin", "totemMargin"}) edit(w, name)->setText(c.margin);
    save(w);
    auto r = stored();
    EXPECT_EQ(r.storeId, c.savedId);
    EXPECT_EQ(r.printer(PrinterSlot::First).copies, c.savedCopies);
    EXPECT_EQ(r.printer(PrinterSlot::Second).copies, c.savedCopies);
    EXPECT_EQ(r.printer(PrinterSlot::Totem).copies, c.savedCopies);
    EXPECT_EQ(r.printer(PrinterSlot::First).leftMargin, c.savedMargin);
    EXPECT_EQ(r.printer(PrinterSlot::Second).leftMargin, c.savedMargin);
    EXPECT_EQ(r.printer(PrinterSlot::Totem).leftMargin, c.savedMargin);
    // The boxes keep what was typed.
    EXPECT_EQ(edit(w, "firstCopies")->text(), QString::fromUtf8(c.copies));
  }
}

TEST_F(PrintSettingsDialogTest, SavesEveryOption) {
  PrintSettingsDialog w;
  // Each click flips a box that starts unchecked on an empty store.
  check(w, "printDirectly")->click();
  check(w, "printAdditionalDescriptions")->click();
  check(w, "breakAdditionalLines")->click();
  check(w, "firstSummary")->click();  // also checks 58 mm
  check(w, "totemSummary")->click();
  save(w);
  auto r = stored();
  EXPECT_TRUE(r.printDirectly);
  EXPECT_TRUE(r.printAdditionalDescriptions);
  EXPECT_EQ(r.additionalsLayout, AdditionalsLayout::OnePerLine);
  EXPECT_TRUE(r.printer(PrinterSlot::First).summary);
  EXPECT_FALSE(r.printer(PrinterSlot::Second).summary);
  EXPECT_TRUE(r.printer(PrinterSlot::Totem).summary);
  // 58 comes from the summary click, since no width was chosen.
  EXPECT_EQ(r.paperWidth, 58);

  // The second round flips printDirectly, line breaks and the first summary back; the descriptions
  // box is left on.
  check(w, "printDirectly")->click();
  check(w, "breakAdditionalLines")->click();
  check(w, "firstSummary")->click();
  save(w);
  r = stored();
  EXPECT_FALSE(r.printDirectly);
  EXPECT_TRUE(r.printAdditionalDescriptions);
  // Breaking lines off stores the joined-by-category layout.
  EXPECT_EQ(r.additionalsLayout, AdditionalsLayout::JoinedByCategory);
  EXPECT_FALSE(r.printer(PrinterSlot::First).summary);
}

TEST_F(PrintSettingsDialogTest, SavingTwiceWritesTwiceAndSaysSoTwice) {
  // A new window on an empty store; only the store id is changed.
  PrintSettingsDialog w;
  edit(w, "storeId")->setText("5");
  save(w);
  save(w);
  // One success message per save: the second save is not skipped as unchanged.
  ASSERT_EQ(ui.messages.size(), 2u);
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.text, kSaved);
    EXPECT_EQ(m.kind, ui::MessageKind::Information);
  }
  EXPECT_EQ(stored().storeId, 5);
  // The box still shows the saved text.
  EXPECT_TRUE(w.findChild<QLineEdit*>("storeId")->text() == "5");
}

TEST_F(PrintSettingsDialogTest, ValueTheWindowDoesNotShowSurvivesASave) {
  // The window loads this copy when it is built.
  store([](PrintSettings& r) { r.paperWidth = 80; });
  PrintSettingsDialog w;
  // Set outside the window after it loaded its own copy.
  store([](PrintSettings& r) {
    r.paperWidth = 80;
    r.receiveAutomatically = true;
  });
  edit(w, "storeId")->setText("9");
  save(w);
  auto r = stored();
  // The window's save leaves that field as found in the store.
  EXPECT_TRUE(r.receiveAutomatically);
  EXPECT_EQ(r.storeId, 9);
}

TEST_F(PrintSettingsDialogTest, UnloadableSettingsAreReportedAndNothingIsWritten) {
  // A key whose required "Id" is missing.
  {
    // Writes a settings key holding only the printer name, with no Id value.
    auto key = RegistryKey::create(QStringLiteral("Software\\Talvessa\\Parametros"));
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->set(QStringLiteral("Impressora"), RegValue::string(QStringLiteral("Termica80"))));
  }
  // The store's bytes before the window opens, compared after the failed save.
  QFile file(dir.registryFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();

  PrintSettingsDialog w;
  // Loading reports one error that names the missing 'Id'.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("'Id'"))) << ui.messages[0].text.toStdString();
  // The window opens at its initial state, lists filled.
  EXPECT_EQ(edit(w, "storeId")->text(), QString());
  EXPECT_EQ(edit(w, "firstCopies")->text(), QString());
  EXPECT_EQ(list(w, "firstPrinter")->count(), QPrinterInfo::availablePrinterNames().size());
  EXPECT_EQ(list(w, "firstPrinter")->currentText(), QString());

  edit(w, "storeId")->setText("3");
  // Saving repeats the load error word for word and writes nothing: the file's bytes are
  // unchanged.
  save(w);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, ui.messages[0].text);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
}

TEST_F(PrintSettingsDialogTest, SaveThatCannotReachTheStoreSaysSoAsConfigureDoes) {
  // The store's place is taken by a folder: the key can be neither opened nor created.
  ASSERT_TRUE(QDir().mkpath(dir.registryFile()));
  PrintSettingsDialog w;
  save(w);
  ASSERT_EQ(ui.messages.size(), 1u);
  // The error is the text PrintSettings gives for a failed save, and it names the store's path.
  EXPECT_EQ(ui.messages[0].text, PrintSettings::saveFailedText());
  EXPECT_TRUE(ui.messages[0].text.contains(dir.registryFile())) << ui.messages[0].text.toStdString();
  EXPECT_EQ(ui.messages[0].kind, ui::MessageKind::Error);
}

TEST_F(PrintSettingsDialogTest, TakesTheConfiguredColourWhenShown) {
  PrintSettingsDialog w(nullptr, 0x0000FFFF);  // yellow
  // The colour is applied once the window is shown.
  w.show();
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(255, 255, 0));
  // Light background, dark labels.
  EXPECT_EQ(w.findChild<QLabel*>()->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(check(w, "paper80mm")->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(PrintSettingsDialogTest, CaptionsStayReadableOnAnyStoreColour) {
  for (quint32 color :
       {testsupport::kLightStoreColor, testsupport::kDarkStoreColor, testsupport::kOrangeStoreColor}) {
    SCOPED_TRACE(color);
    PrintSettingsDialog w(nullptr, color);
    w.show();
    testsupport::expectCaptionsReadable(&w);
  }
}

TEST_F(PrintSettingsDialogTest, EditShowsModallyAndFreesTheWindow) {
  QWidget owner;
  QPointer<QWidget> seen;
  bool modal = false;
  // Records the next modal window and closes it, so edit() returns.
  testsupport::closeNextModal([&](QWidget* w) {
    seen = w;
    // Passes only if the window was a modal PrintSettingsDialog owned by owner.
    modal = w->isModal() && qobject_cast<PrintSettingsDialog*>(w) && w->parentWidget() == &owner;
  });
  PrintSettingsDialog::edit(&owner, kDefaultColor);
  EXPECT_TRUE(modal);
  // The QPointer is cleared once the window is destroyed, so a null means edit() freed it after it
  // closed.
  EXPECT_TRUE(seen.isNull());
}

TEST_F(PrintSettingsDialogTest, Screenshots) {
  // Gives the screenshot stored values, including a summary flag and a printer that is not
  // installed.
  store([](PrintSettings& r) {
    r.storeId = 1234;
    r.printer(PrinterSlot::First).copies = 1;
    r.printer(PrinterSlot::First).leftMargin = 2;
    r.printer(PrinterSlot::First).summary = true;
    r.printer(PrinterSlot::Second).printer = QStringLiteral("Termica58_Antiga");  // not installed
    r.paperWidth = 80;
    r.printDirectly = true;
  });
  // The same settings drawn on the default colour and on a light one, each saved as a screenshot
  // under its own name.
  for (auto [color, name] : {std::pair{kDefaultColor, "print_settings_dialog_default"},
                             {0x00F0FBFFu, "print_settings_dialog_light"}}) {
    PrintSettingsDialog w(nullptr, color);
    w.show();
    EXPECT_TRUE(testsupport::saveScreenshot(&w, QString::fromLatin1(name)));
  }
}

}  // namespace
