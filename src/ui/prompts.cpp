/*
 * Each prompt kind keeps a replaceable std::function in a function-local static that starts empty.
 * The set functions move a new function into it, and each public entry point calls the stored
 * function when it is non-empty, else the Qt default from the anonymous namespace. The default
 * error report goes through showMessage, so a message box installed with setMessageBox also
 * receives error reports unless an error reporter of its own is set.
 */
#include "ui/prompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace impresso::ui {
namespace {

// Every default box is titled with the application's display name, or "Impresso" while none is
// set.
QString boxTitle() {
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("Impresso") : name;
}

void defaultMessageBox(QWidget* parent, MessageKind kind, const QString& text) {
  // Texts carry Windows line breaks; a label wants plain ones.
  QString shown = text;
  // A text such as "a\r\nb" is shown as "a\nb".
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (kind == MessageKind::Error)
    QMessageBox::critical(parent, boxTitle(), shown);
  else
    QMessageBox::information(parent, boxTitle(), shown);
}

bool defaultQuestion(QWidget* parent, const QString& text) {
  // No is the default button, and any answer but Yes gives false, closing the box included.
  return QMessageBox::question(parent, boxTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

QString defaultFilePicker(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

std::optional<QColor> defaultColorChooser(QWidget* parent, const QColor& initial) {
  // getColor gives an invalid colour when the chooser is cancelled, and that becomes nullopt.
  const QColor c = QColorDialog::getColor(initial, parent);
  if (!c.isValid()) return std::nullopt;
  return c;
}

void defaultErrorReport(QWidget* parent, const QString& text) {
  // Goes through showMessage rather than defaultMessageBox, so a replaced message box is honoured
  // here too.
  showMessage(parent, text, MessageKind::Error);
}

MessageBoxFn& messageBox() {
  // Built on first call, so the slot exists before any setter runs, whatever the static
  // initialisation order.
  static MessageBoxFn fn;
  return fn;
}
QuestionFn& question() {
  static QuestionFn fn;
  return fn;
}
FilePickerFn& filePicker() {
  static FilePickerFn fn;
  return fn;
}
ColorChooserFn& colorChooser() {
  static ColorChooserFn fn;
  return fn;
}
ErrorReportFn& errorReport() {
  static ErrorReportFn fn;
  return fn;
}

}  // namespace

// Passing an empty function restores the default, because showMessage only tests the stored
// function for emptiness.
void setMessageBox(MessageBoxFn fn) { messageBox() = std::move(fn); }
void showMessage(QWidget* parent, const QString& text, MessageKind kind) {
  if (messageBox())
    messageBox()(parent, kind, text);
  else
    defaultMessageBox(parent, kind, text);
}

void setQuestion(QuestionFn fn) { question() = std::move(fn); }
bool askYesNo(QWidget* parent, const QString& text) {
  return question() ? question()(parent, text) : defaultQuestion(parent, text);
}

void setFilePicker(FilePickerFn fn) { filePicker() = std::move(fn); }
QString pickFile(QWidget* parent, const QString& filter) {
  return filePicker() ? filePicker()(parent, filter) : defaultFilePicker(parent, filter);
}

void setColorChooser(ColorChooserFn fn) { colorChooser() = std::move(fn); }
std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) {
  return colorChooser() ? colorChooser()(parent, initial) : defaultColorChooser(parent, initial);
}

void setErrorReport(ErrorReportFn fn) { errorReport() = std::move(fn); }
void reportError(QWidget* parent, const QString& text) {
  if (errorReport())
    errorReport()(parent, text);
  else
    defaultErrorReport(parent, text);
}

}  // namespace impresso::ui
