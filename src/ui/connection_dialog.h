#pragma once
// The connection window: the remote order database's parameters and the store's domain, stored in
// the local settings database and tried at once ("Testar") or on confirming ("Gravar").
#include <QDialog>

class QCheckBox;
class QLabel;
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
  // Trusts the certificate the server presented in the last refused connection (the window is
  // already behind the technician code).
  void acceptNewCertificate();

 private:
  // The server presented another certificate than the trusted one: both are shown side by side,
  // with the button that accepts the new one.
  void showCertificateChange(const QString& trusted, const QString& presented);
  void hideCertificateChange();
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
  QWidget* m_certificatePanel = nullptr;
  QLabel* m_trustedCertificateLabel = nullptr;
  QLabel* m_presentedCertificateLabel = nullptr;
  QString m_presentedCertificate;  // shown in the panel; what "Aceitar" trusts
};

}  // namespace impresso
