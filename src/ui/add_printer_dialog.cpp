/*
 * A dialog that starts a printer search as soon as it is built, fills the list and form from the
 * result, and makes an ESC/POS queue from the typed name and address. The search and the queue
 * creation both run through runInBackground, and each result comes back wrapped in an Outcome, so
 * a thrown exception returns as text and is shown on the window's thread. m_creating blocks a
 * second creation and keeps Cancel, Escape and closing from ending the window until the answer
 * arrives. searchFinished and creationFinished are emitted once each attempt ends, whatever its
 * result.
 */
#include "ui/add_printer_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "common/error.h"
#include "printing/escpos_queue.h"
#include "ui/prompts.h"
#include "ui/settings_frame.h"

namespace impresso {

namespace {

// Runs `work` on a thread of its own and hands its result to `done` on the window's thread,
// unless the window is gone by then. The hand-over goes through the application object, which
// outlives any window, so the worker never touches a window that may be deleted meanwhile.
template <class Work, class Done>
void runInBackground(QObject* window, Work work, Done done) {
  // The QPointer turns null when the window is deleted; it is tested only inside the queued call,
  // on the application's thread.
  QPointer<QObject> alive(window);
  // work and done are moved into the thread's lambda, and the result is moved again into the
  // queued call, so nothing is shared with the window while the worker runs.
  QThread* thread = QThread::create([alive, work = std::move(work), done = std::move(done)]() mutable {
    auto result = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, done = std::move(done), result = std::move(result)]() mutable {
          if (alive) done(std::move(result));
        },
        Qt::QueuedConnection);
  });
  // Nothing keeps a handle to the thread: it deletes itself through the event loop once it has
  // finished.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

// What a worker hands back: its value, or why it failed.
template <class T>
struct Outcome {
  // On failure value is default-constructed, so T must be default-constructible.
  T value{};
  QString error;
};

template <class T, class F>
Outcome<T> attempt(F&& f) {
  try {
    // Only std::exception and its subclasses are caught; an empty error marks success.
    return {f(), {}};
  } catch (const std::exception& e) {
    return {{}, errorText(e)};
  }
}

}  // namespace

AddPrinterDialog::AddPrinterDialog(QWidget* parent, quint32 windowColor)
    : QDialog(parent), m_windowColor(windowColor) {
  setObjectName(QStringLiteral("addPrinterDialog"));
  setWindowTitle(QStringLiteral("Adicionar impressora"));
  setFont(QFont(QStringLiteral("Segoe UI"), 9));

  m_searchStatus = new QLabel(this);
  m_searchStatus->setObjectName(QStringLiteral("searchStatus"));
  m_searchStatus->setWordWrap(true);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("foundPrinters"));
  m_searchAgain = new QPushButton(QStringLiteral("Procurar de novo"), this);
  m_searchAgain->setObjectName(QStringLiteral("searchAgainButton"));
  // With auto-default off, Enter in a field presses "Criar impressora", the default button, not
  // this one.
  m_searchAgain->setAutoDefault(false);

  m_queueName = new QLineEdit(this);
  m_queueName->setObjectName(QStringLiteral("queueName"));
  // The same 127-character limit that the refusal text in create() states.
  m_queueName->setMaxLength(127);
  m_address = new QLineEdit(this);
  m_address->setObjectName(QStringLiteral("address"));
  m_address->setPlaceholderText(QStringLiteral("IP ou nome da impressora[:porta], ou /dev/usb/lp0"));
  m_uri = new QLabel(this);
  m_uri->setObjectName(QStringLiteral("uri"));
  m_uri->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* note = new QLabel(
      QStringLiteral("A fila usa o backend impresso-escpos, que confirma cada comprovante no papel. Marque "
                     "\"ESC/POS\" no slot que usar esta impressora. Criar filas exige as permissões do "
                     "lpadmin (root ou grupo lpadmin)."),
      this);
  note->setWordWrap(true);

  m_create = new QPushButton(QStringLiteral("Criar impressora"), this);
  m_create->setObjectName(QStringLiteral("createButton"));
  m_create->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
  m_cancel->setObjectName(QStringLiteral("cancelButton"));
  m_cancel->setAutoDefault(false);

  // The status wraps on a line of its own: beside the button it would be squeezed into the title.
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(new QLabel(QStringLiteral("Impressoras encontradas"), this), 1);
  titleRow->addWidget(m_searchAgain);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Nome da fila"), m_queueName);
  form->addRow(QStringLiteral("Endereço"), m_address);
  form->addRow(QStringLiteral("Dispositivo"), m_uri);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_create);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(titleRow);
  layout->addWidget(m_searchStatus);
  layout->addWidget(m_list, 1);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addLayout(buttons);

  setupSettingsFrame(this, 460, 420);
  // The default colour is used until the window is shown; showEvent then applies m_windowColor.
  applyWindowColor(this, kDefaultColor);

  // A row of -1 (no current row) or any row past m_found is ignored by choose().
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { choose(row); });
  connect(m_address, &QLineEdit::textChanged, this, [this] { updateUri(); });
  connect(m_searchAgain, &QPushButton::clicked, this, [this] { search(); });
  connect(m_create, &QPushButton::clicked, this, [this] { create(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
  updateUri();
  // The search's result is handled only once an event loop runs, for instance under exec().
  search();
}

AddPrinterDialog::~AddPrinterDialog() = default;

void AddPrinterDialog::search() {
  // Disabled until the result is applied, so the button cannot start a second search meanwhile.
  m_searchAgain->setEnabled(false);
  m_searchStatus->setText(QStringLiteral("Procurando impressoras na rede e no USB…"));
  runInBackground(
      this, [] { return attempt<std::vector<FoundPrinter>>([] { return findPrinters(kSearchSeconds); }); },
      [this](Outcome<std::vector<FoundPrinter>> outcome) {
        if (outcome.error.isEmpty())
          showFound(outcome.value);
        else
          showSearchFailure(outcome.error);
        // Re-enabled after success and failure alike.
        m_searchAgain->setEnabled(true);
        emit searchFinished();
      });
}

void AddPrinterDialog::showFound(const std::vector<FoundPrinter>& found) {
  // Kept so that a list row's index is also its entry's index in m_found.
  m_found = found;
  m_list->clear();
  for (const FoundPrinter& printer : m_found) m_list->addItem(printer.description);
  m_searchStatus->setText(m_found.empty()
                              ? QStringLiteral("Nenhuma impressora encontrada: digite o endereço abaixo.")
                              : QStringLiteral("Escolha uma impressora ou digite o endereço abaixo."));
}

void AddPrinterDialog::showSearchFailure(const QString& why) {
  // Cleared so that rows from the previous search no longer map to printers.
  m_found.clear();
  m_list->clear();
  m_searchStatus->setText(why + QStringLiteral(" Digite o endereço abaixo."));
}

void AddPrinterDialog::choose(int row) {
  if (row < 0 || row >= int(m_found.size())) return;
  const FoundPrinter& printer = m_found[size_t(row)];
  m_queueName->setText(printer.queueName);
  m_address->setText(printer.address);
  // A network printer no one has named yet: its address is the person's to type.
  if (printer.address.isEmpty()) m_address->setFocus();
}

void AddPrinterDialog::updateUri() {
  // Trimmed the same way create() trims it, so the label shows the URI that will be used.
  const QString address = m_address->text().trimmed();
  m_uri->setText(address.isEmpty() ? QStringLiteral("impresso-escpos://…") : escPosUri(address));
}

void AddPrinterDialog::create() {
  // create() is public, so a call made while a queue is being made is dropped here as well as by
  // the disabled button.
  if (m_creating) return;
  const QString name = m_queueName->text().trimmed();
  const QString address = m_address->text().trimmed();
  QString refused;
  // Checked in order: queue name, then address, then whether the name is taken; only the first
  // refusal is shown.
  if (!isQueueName(name))
    refused = QStringLiteral(
        "Nome da fila inválido: use só letras sem acento, números, '_', '-' e '.' (até 127, "
        "sem espaços).");
  else if (address.isEmpty())
    refused = QStringLiteral(
        "Digite o endereço da impressora (IP ou nome, com a porta se não for 9100) ou o "
        "dispositivo USB (/dev/usb/lp0).");
  // lpadmin would quietly point an existing queue, perhaps another slot's printer, at this one.
  else if (QPrinterInfo::availablePrinterNames().contains(name, Qt::CaseInsensitive))
    refused = QStringLiteral("Já existe uma impressora \"%1\": escolha outro nome.").arg(name);
  if (!refused.isEmpty()) {
    ui::showMessage(this, refused, ui::MessageKind::Error);
    // A refusal also ends the attempt, so listeners waiting for creationFinished are not left
    // waiting.
    emit creationFinished();
    return;
  }
  // The URI is built on the window's thread; name and uri are copied into the worker.
  const QString uri = escPosUri(address);
  setCreating(true);
  runInBackground(
      this,
      [name, uri] {
        // The inner lambda captures by reference the worker lambda's own copies of name and uri,
        // which live until attempt returns.
        return attempt<QString>([&] { return addEscPosQueue(name, uri, PasswordPrompt::Never); });
      },
      [this, name](Outcome<QString> outcome) {
        // Cleared before the result is shown, so the buttons come back and reject() can close the
        // window again.
        setCreating(false);
        if (outcome.error.isEmpty())
          created(name, outcome.value);
        else
          notCreated(outcome.error);
      });
}

void AddPrinterDialog::created(const QString& queue, const QString& said) {
  // Set before accept(), so createdQueue() gives the new queue's name once exec() returns.
  m_createdQueue = queue;
  ui::showMessage(this, said);
  emit creationFinished();
  accept();
}

void AddPrinterDialog::notCreated(const QString& why) {
  ui::showMessage(this, why, ui::MessageKind::Error);
  emit creationFinished();
}

// reject() and closeEvent() read m_creating to keep the window open while the queue is being made.
void AddPrinterDialog::setCreating(bool creating) {
  m_creating = creating;
  m_create->setEnabled(!creating);
  m_cancel->setEnabled(!creating);
  m_create->setText(creating ? QStringLiteral("Criando…") : QStringLiteral("Criar impressora"));
  if (creating)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

void AddPrinterDialog::reject() {
  // The queue may already exist once lpadmin runs: the window waits for its answer to say so.
  if (!m_creating) QDialog::reject();
}

void AddPrinterDialog::closeEvent(QCloseEvent* event) {
  // The window's close button is refused while creating, just as Cancel and Escape are.
  if (m_creating)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void AddPrinterDialog::showEvent(QShowEvent* event) {
  // Applied on each show, replacing the default colour set in the constructor.
  applyWindowColor(this, m_windowColor);
  QDialog::showEvent(event);
}

}  // namespace impresso
