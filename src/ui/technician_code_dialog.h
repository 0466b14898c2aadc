#pragma once
// The technician's access code prompt. The code is not stored: it is worked out from the local
// date and time at the moment "entrar" is pressed, with a build-time offset per kind of code.
#include <QDateTime>
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace impresso {

class TechnicianCodeDialog : public QDialog {
  Q_OBJECT

 public:
  // The window colour (0x00BBGGRR), read when the window is shown; unset: the design colour.
  using ColorSource = std::function<quint32()>;
  using ClockFn = std::function<QDateTime()>;

  // Shows the prompt modally over Aowner. TipoSenha 0 asks for the date-and-time code, any other
  // value for the time code. True exactly when a correct code was entered; false when the window
  // was closed with its close box.
  static bool Execute(QWidget* Aowner, qint32 TipoSenha, ColorSource Color = {});

  // The local clock the codes are worked out from; an empty function restores the system clock.
  static void setClock(ClockFn clock);

  explicit TechnicianCodeDialog(QWidget* Aowner = nullptr, ColorSource Color = {});

  qint32 FTipoSenha = 0;
  QFrame* Panel2;
  QLabel* Label1;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1;

  void FormShow();
  // Checks the typed code: a match closes the window with the OK result, anything else shows
  // "Erro de senha" and leaves the window open with the text as typed.
  void SpeedButton1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ColorSource FColor;
};

}  // namespace impresso
