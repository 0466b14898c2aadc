#pragma once
// The connection window: the remote order database's parameters and the store's domain, stored in
// the local settings database and tried at once ("Testar") or on confirming ("Gravar").
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace impresso {

class ConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  // Fills the boxes from the stored connection record; throws when the record cannot be read.
  // The caller shows the window modally and frees it.
  explicit ConnectionDialog(QWidget* parent = nullptr);

  // "Gravar": store, connect, close with the OK result; a connection failure is reported and the
  // window stays open.
  void saveAndConnect();
  // "Testar": store, connect, report; the window stays open.
  void saveAndTest();

 private:
  void showStoredConnection();
  void storeConnection();
  // Connects again with what was just stored; true on success, the failure reported otherwise.
  bool tryConnect();

  QLineEdit* m_serverEdit = nullptr;
  QLineEdit* m_portEdit = nullptr;
  QLineEdit* m_databaseEdit = nullptr;
  QLineEdit* m_domainEdit = nullptr;
  QLineEdit* m_usernameEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QCheckBox* m_requireTlsCheck = nullptr;
};

}  // namespace impresso
