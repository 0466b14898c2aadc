#include "ui/technician_code_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <build_config.h>

#include "ui/window_colors.h"
#include "ui/prompts.h"

namespace impresso {

namespace {

TechnicianCodeDialog::ClockFn& clockSeam() {
  static TechnicianCodeDialog::ClockFn fn;
  return fn;
}

QDateTime localNow() { return clockSeam() ? clockSeam()() : QDateTime::currentDateTime(); }

// Kind 0: year - month - day - hour - minute - offset; any other kind: hour + minute - offset.
// Written as plain decimal text: no leading zeros or blanks, "-" when negative.
QString expectedCode(qint32 kind, const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  const int code = kind == 0 ? d.year() - d.month() - d.day() - t.hour() - t.minute() - build::kCodeOffset0
                             : t.hour() + t.minute() - build::kCodeOffset1;
  return QString::number(code);
}

QFont pixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

void TechnicianCodeDialog::setClock(ClockFn fn) { clockSeam() = std::move(fn); }

bool TechnicianCodeDialog::Execute(QWidget* Aowner, qint32 TipoSenha, ColorSource Color) {
  // Guarded: the owner may take the window with it while the modal loop runs.
  QPointer<TechnicianCodeDialog> window = new TechnicianCodeDialog(Aowner, std::move(Color));
  window->FTipoSenha = TipoSenha;
  const bool ok = window->exec() == QDialog::Accepted;
  delete window.data();
  return ok;
}

TechnicianCodeDialog::TechnicianCodeDialog(QWidget* Aowner, ColorSource Color) : QDialog(Aowner), FColor(std::move(Color)) {
  setWindowTitle(QStringLiteral("Configurações "));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(367, 161);

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::NoFrame);
  Panel2->setGeometry(0, 0, 367, 73);

  Label1 = new QLabel(QStringLiteral("Senha de acesso"), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(pixelFont(QStringLiteral("Arial"), 13));
  Label1->move(120, 32);
  Label1->adjustSize();
  // The system window colour, whatever colour the window itself is given.
  QPalette labelPalette = Label1->palette();
  labelPalette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Base));
  Label1->setPalette(labelPalette);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(43, 54, 281, 32);
  Edit1->setAlignment(Qt::AlignCenter);
  Edit1->setFont(pixelFont(QStringLiteral("Tahoma"), 20));
  Edit1->setEchoMode(QLineEdit::Password);
  Edit1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"

  // A speed button: never takes the focus, and the window has no default button, so the code
  // is examined only when this is clicked.
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("entrar"));
  SpeedButton1->setFont(pixelFont(QStringLiteral("Consolas"), 16));
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setGeometry(43, 161 - 10 - 43, 367 - 43 - 43, 43);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    ui::guarded(this, [this] { SpeedButton1Click(); });
  });

  Edit1->setFocus();

  QScreen* screen = Aowner ? Aowner->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TechnicianCodeDialog::FormShow() {
  quint32 color = kDefaultColor;
  if (FColor) color = FColor();
  applyWindowColor(this, color);
}

void TechnicianCodeDialog::SpeedButton1Click() {
  const QString typed = Edit1->text();  // as typed: no trimming
  if (typed == expectedCode(FTipoSenha, localNow())) {
    accept();
    return;
  }
  ui::showMessage(this, QStringLiteral("Erro de senha"));
}

void TechnicianCodeDialog::showEvent(QShowEvent* event) {
  ui::guarded(this, [this] { FormShow(); });
  QDialog::showEvent(event);
  Edit1->setFocus();
}

void TechnicianCodeDialog::keyPressEvent(QKeyEvent* event) {
  // Neither Enter (no default button) nor Escape (no cancel button) closes the window.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace impresso
