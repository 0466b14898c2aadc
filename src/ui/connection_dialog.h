#pragma once
// The connection window: the remote order database's parameters and the store's domain, stored in
// the local settings database and tried at once ("Testar") or on confirming ("Gravar").
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace impresso {

class ConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  // FormCreate: fills the boxes from the stored connection record; throws when the record cannot
  // be read. The caller shows the window modally and frees it.
  explicit ConnectionDialog(QWidget* Aowner = nullptr);

  // "Gravar": store, connect, close with the OK result; a connection failure is reported and the
  // window stays open.
  void BitBtn1Click();
  // "Testar": store, connect, report; the window stays open.
  void BitBtn2Click();

 private:
  void Save();
  // Connects again with what was just stored; true on success, the failure reported otherwise.
  bool tryConnect();

  QLineEdit* Editserver;
  QLineEdit* editPort;
  QLineEdit* Editdatabase;
  QLineEdit* Editdominio;
  QLineEdit* Editusername;
  QLineEdit* Editpassword;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
};

}  // namespace impresso
