#pragma once
// The connection window: the remote order database's parameters and the store's domain, tried as
// typed without storing anything ("Testar"), or stored in the local settings database and tried
// ("Gravar").
#include <QDialog>
#include <optional>

#include "settings/connection_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace impresso {

class LocalSettings;
class ServiceRunner;
struct ConnectionTestResult;

class ConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  // Fills the boxes from the stored connection record; throws when the record cannot be read.
  // The caller shows the window modally and frees it. Both are borrowed and outlive the window.
  ConnectionDialog(LocalSettings& settings, ServiceRunner& runner, QWidget* parent = nullptr);

  // "Gravar": store, connect, close with the OK result; a connection failure is reported and the
  // window stays open.
  void saveAndConnect();
  // "Testar": proves with the typed values that the store can print, stores nothing, reports;
  // the window stays open.
  void test();
  // A connect of "Gravar" or "Testar" runs on the service's worker; the window keeps answering.
  bool isTesting() const { return m_pendingTest.has_value(); }

  // Trusts the certificate the server presented in the last refused connection (the window is
  // already behind the technician code).
  void acceptNewCertificate();

  // Closing while a connect runs asks first.
  void reject() override;

  // The connection was stored and proved by "Gravar", but the print settings have no store id
  // yet: the service has nothing to serve until "Configurações > Impressão" sets it.
  bool storeIdMissing() const { return m_storeIdMissing; }

 private:
  enum class AfterTest { Report, Accept };

  void showStoredConnection();
  // The stored connection with the boxes' values; the trusted certificate only for the same
  // server and port, or the known one typed (then TLS is required). Throws when that is no
  // SHA-256 fingerprint.
  ConnectionSettings typedConnection() const;
  void storeConnection();
  // Connects with what was just stored, on the worker; the outcome comes to onTested.
  void startTest(AfterTest after);
  void onTested(const ConnectionTestResult& result);
  // The server presented another certificate than the trusted one: both are shown side by side,
  // with the button that accepts the new one.
  void showCertificateChange(const QString& trusted, const QString& presented);
  void hideCertificateChange();
  void showBusy(bool busy);

  LocalSettings& m_settings;
  ServiceRunner& m_runner;
  std::optional<AfterTest> m_pendingTest;
  quint64 m_pendingRequest = 0;  // the runner's id of the test this window waits for
  bool m_storeIdMissing = false;
  QLineEdit* m_serverEdit = nullptr;
  QLineEdit* m_portEdit = nullptr;
  QLineEdit* m_databaseEdit = nullptr;
  QLineEdit* m_domainEdit = nullptr;
  QLineEdit* m_usernameEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QCheckBox* m_requireTlsCheck = nullptr;
  QLineEdit* m_knownCertificateEdit = nullptr;
  QPushButton* m_saveButton = nullptr;
  QPushButton* m_testButton = nullptr;
  QWidget* m_certificatePanel = nullptr;
  QLabel* m_trustedCertificateLabel = nullptr;
  QLabel* m_presentedCertificateLabel = nullptr;
  QPushButton* m_acceptButton = nullptr;
  QString m_presentedCertificate;  // shown in the panel; what "Aceitar" trusts
};

}  // namespace impresso
