#pragma once
// The technician's access code prompt. The code is not stored: it is worked out from the local
// date and time at the moment "entrar" is pressed, with a build-time offset per kind of code.
#include <QDateTime>
#include <QDialog>
#include <functional>

class QLineEdit;

namespace impresso {

class TechnicianCodeDialog : public QDialog {
  Q_OBJECT

 public:
  // The values match the build settings' offsets (IMPRESSO_CODE_OFFSET_0 and _1).
  enum class CodeKind {
    Connection = 0,  // guards "Domínio": year - month - day - hour - minute - offset 0
    Appearance = 1,  // guards "Personalizar": hour + minute - offset 1
  };

  // The window colour (0x00BBGGRR), read when the window is shown; unset: the design colour.
  using ColorSource = std::function<quint32()>;
  using ClockFn = std::function<QDateTime()>;

  // Asks for a code of the given kind in a modal window over `parent`. True exactly when a correct
  // code was entered; false when the window was closed with its close box.
  static bool confirm(QWidget* parent, CodeKind kind, ColorSource colorSource = {});

  // The local clock the codes are worked out from; an empty function restores the system clock.
  static void setClock(ClockFn clock);

  explicit TechnicianCodeDialog(CodeKind kind, ColorSource colorSource = {}, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyColor();
  // Checks the typed code: a match closes the window with the OK result, anything else shows
  // "Erro de senha" and leaves the window open with the text as typed.
  void checkCode();

  CodeKind m_kind;
  ColorSource m_colorSource;
  QLineEdit* m_codeEdit = nullptr;
};

}  // namespace impresso
