#pragma once
// "Adicionar impressora": makes a CUPS queue on the impresso-escpos backend, which confirms each
// receipt on paper, for an ESC/POS printer the scheduler finds on the network or on USB, or for an
// address the person types. The search and the queue's creation run off the window's thread, so
// the window keeps answering whatever the scheduler does.
#include <QDialog>
#include <vector>

#include "printing/printer_discovery.h"
#include "ui/window_colors.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace impresso {

class AddPrinterDialog : public QDialog {
  Q_OBJECT
 public:
  // How long the scheduler's backends may look for printers.
  static constexpr int kSearchSeconds = 5;

  // Starts looking for printers at once.
  explicit AddPrinterDialog(QWidget* parent = nullptr, quint32 windowColor = kDefaultColor);
  ~AddPrinterDialog() override;

  // The queue this window made; empty until it made one.
  QString createdQueue() const { return m_createdQueue; }

  // "Procurar de novo".
  void search();
  // "Criar impressora": checks what was typed and makes the queue in the background.
  void create();

 signals:
  void searchFinished();
  void creationFinished();

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void showFound(const std::vector<FoundPrinter>& found);
  void showSearchFailure(const QString& why);
  void choose(int row);
  void updateUri();
  void created(const QString& queue, const QString& said);
  void notCreated(const QString& why);
  void setCreating(bool creating);

  std::vector<FoundPrinter> m_found;
  QLabel* m_searchStatus = nullptr;
  QListWidget* m_list = nullptr;
  QPushButton* m_searchAgain = nullptr;
  QLineEdit* m_queueName = nullptr;
  QLineEdit* m_address = nullptr;
  QLabel* m_uri = nullptr;
  QPushButton* m_create = nullptr;
  QPushButton* m_cancel = nullptr;
  QString m_createdQueue;
  bool m_creating = false;
  quint32 m_windowColor;
};

}  // namespace impresso
