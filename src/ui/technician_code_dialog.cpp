#include "ui/technician_code_dialog.h"

#include <build_config.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QToolButton>

#include "ui/prompts.h"
#include "ui/window_colors.h"

namespace impresso {

namespace {

constexpr int kWidth = 367;
constexpr int kHeight = 161;

TechnicianCodeDialog::ClockFn& clockOverride() {
  static TechnicianCodeDialog::ClockFn clock;
  return clock;
}

QDateTime localNow() { return clockOverride() ? clockOverride()() : QDateTime::currentDateTime(); }

// Written as plain decimal text: no leading zeros or blanks, "-" when negative. A kind out of the
// enumeration's range asks for the time code.
QString expectedCode(TechnicianCodeDialog::CodeKind kind, const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  const int code = kind == TechnicianCodeDialog::CodeKind::Connection
                       ? d.year() - d.month() - d.day() - t.hour() - t.minute() - build::kCodeOffset0
                       : t.hour() + t.minute() - build::kCodeOffset1;
  return QString::number(code);
}

QFont pixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

void TechnicianCodeDialog::setClock(ClockFn clock) { clockOverride() = std::move(clock); }

bool TechnicianCodeDialog::confirm(QWidget* parent, CodeKind kind, ColorSource colorSource) {
  // Guarded: the owner may take the window with it while the modal loop runs.
  QPointer<TechnicianCodeDialog> dialog = new TechnicianCodeDialog(kind, std::move(colorSource), parent);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  delete dialog.data();
  return accepted;
}

TechnicianCodeDialog::TechnicianCodeDialog(CodeKind kind, ColorSource colorSource, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_colorSource(std::move(colorSource)) {
  setWindowTitle(QStringLiteral("Configurações "));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("header"));
  header->setFrameShape(QFrame::NoFrame);
  header->setGeometry(0, 0, kWidth, 73);

  auto* caption = new QLabel(QStringLiteral("Senha de acesso"), header);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setFont(pixelFont(QStringLiteral("Arial"), 13));
  caption->move(120, 32);
  caption->adjustSize();
  // No colour of its own: it takes the window's text colour, readable on the store colour.

  m_codeEdit = new QLineEdit(this);
  m_codeEdit->setObjectName(QStringLiteral("codeEdit"));
  m_codeEdit->setGeometry(43, 54, 281, 32);
  m_codeEdit->setAlignment(Qt::AlignCenter);
  m_codeEdit->setFont(pixelFont(QStringLiteral("Tahoma"), 20));
  m_codeEdit->setEchoMode(QLineEdit::Password);
  m_codeEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"

  // The button never takes the focus, and the window has no default button, so the code is
  // examined only when this is clicked.
  auto* enterButton = new QToolButton(this);
  enterButton->setObjectName(QStringLiteral("enterButton"));
  enterButton->setText(QStringLiteral("entrar"));
  enterButton->setFont(pixelFont(QStringLiteral("Consolas"), 16));
  enterButton->setFocusPolicy(Qt::NoFocus);
  enterButton->setGeometry(43, kHeight - 10 - 43, kWidth - 43 - 43, 43);
  connect(enterButton, &QToolButton::clicked, this, [this] { ui::guarded(this, [this] { checkCode(); }); });

  m_codeEdit->setFocus();

  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TechnicianCodeDialog::applyColor() {
  applyWindowColor(this, m_colorSource ? m_colorSource() : kDefaultColor);
}

void TechnicianCodeDialog::checkCode() {
  const QString typed = m_codeEdit->text();  // as typed: no trimming
  if (typed == expectedCode(m_kind, localNow())) {
    accept();
    return;
  }
  ui::showMessage(this, QStringLiteral("Erro de senha"));
}

void TechnicianCodeDialog::showEvent(QShowEvent* event) {
  ui::guarded(this, [this] { applyColor(); });
  QDialog::showEvent(event);
  m_codeEdit->setFocus();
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
