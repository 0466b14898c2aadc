#pragma once
// The few places where a window waits for a person: message boxes, the file picker, the colour
// chooser and the error box for a failed user action. Each is a replaceable function so that tests
// can answer them without a modal loop; an empty function restores the default.
#include <QColor>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "common/error.h"

class QWidget;

namespace impresso::ui {

enum class MessageKind { Information, Error };

// Shows a text with an OK button. Default: QMessageBox (information or critical).
using MessageBoxFn = std::function<void(QWidget* parent, MessageKind kind, const QString& text)>;
void setMessageBox(MessageBoxFn fn);
void showMessage(QWidget* parent, const QString& text, MessageKind kind = MessageKind::Information);

// Asks a yes/no question; true for yes. Default: QMessageBox::question with "No" as the default
// button, so that Enter never says yes by accident.
using QuestionFn = std::function<bool(QWidget* parent, const QString& text)>;
void setQuestion(QuestionFn fn);
bool askYesNo(QWidget* parent, const QString& text);

// Asks for an existing file; returns its name, or empty text when cancelled.
// Default: QFileDialog::getOpenFileName with the given filter ("Icons (*.ico)").
using FilePickerFn = std::function<QString(QWidget* parent, const QString& filter)>;
void setFilePicker(FilePickerFn fn);
QString pickFile(QWidget* parent, const QString& filter);

// Asks for a colour, starting on `initial`; nothing when cancelled.
// Default: QColorDialog::getColor.
using ColorChooserFn = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;
void setColorChooser(ColorChooserFn fn);
std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial);

// The application's standard error box for a user action that failed unexpectedly.
// Default: the message box above, as an error.
using ErrorReportFn = std::function<void(QWidget* parent, const QString& text)>;
void setErrorReport(ErrorReportFn fn);
void reportError(QWidget* parent, const QString& text);

// Runs one user action; whatever it throws goes to the standard error box instead of the event
// loop (where an exception would end the program).
template <class F>
void guarded(QWidget* parent, F&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    reportError(parent, errorText(e));
  } catch (...) {
    reportError(parent, QStringLiteral("Erro desconhecido"));
  }
}

}  // namespace impresso::ui
