#pragma once
// Answers the windows' message boxes, pickers and colour chooser in place of a person, and keeps
// what they were asked to show. Installed for the life of the object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "service/service_runner.h"
#include "settings/local_settings.h"
#include "support/temp_env.h"
#include "ui/prompts.h"

namespace testsupport {

struct UiRecorder {
  struct Message {
    impresso::ui::MessageKind kind;
    QString text;
  };
  std::vector<Message> messages;
  std::vector<QString> errors;  // the standard error box
  std::deque<QString> files;    // the picker's answers, in turn; "" cancels
  std::vector<QString> filters;
  std::deque<std::optional<QColor>> colors;  // the chooser's answers; nullopt cancels
  std::vector<QColor> colorStarts;
  std::vector<QString> questions;  // yes/no questions asked
  std::deque<bool> answers;        // their answers, in turn; none left: no

  UiRecorder() {
    using namespace impresso::ui;
    setMessageBox([this](QWidget*, MessageKind kind, const QString& text) {
      messages.push_back({kind, text});
    });
    setErrorReport([this](QWidget*, const QString& text) { errors.push_back(text); });
    setQuestion([this](QWidget*, const QString& text) {
      questions.push_back(text);
      if (answers.empty()) return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    });
    setFilePicker([this](QWidget*, const QString& filter) {
      filters.push_back(filter);
      if (files.empty()) return QString();
      QString f = files.front();
      files.pop_front();
      return f;
    });
    setColorChooser([this](QWidget*, const QColor& start) -> std::optional<QColor> {
      colorStarts.push_back(start);
      if (colors.empty()) return std::nullopt;
      auto c = colors.front();
      colors.pop_front();
      return c;
    });
  }
  ~UiRecorder() {
    using namespace impresso::ui;
    setMessageBox({});
    setErrorReport({});
    setQuestion({});
    setFilePicker({});
    setColorChooser({});
  }
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;

  std::vector<QString> texts() const {
    std::vector<QString> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
};

// Closes the next modal window (with reject, as the close box does) once the modal loop runs,
// after calling `inspect` on it.
template <class F>
void closeNextModal(F inspect, int triesLeft = 200) {
  QTimer::singleShot(triesLeft == 200 ? 0 : 10, [inspect, triesLeft] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && triesLeft > 0) return closeNextModal(inspect, triesLeft - 1);
    if (!w) return;
    inspect(w);
    w->close();
  });
}

// A private working directory and registry, the local settings and the service opened there, and
// a person answering the windows.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { openService(); }
  void TearDown() override {
    runner.reset();
    localSettings.reset();
  }
  void openService() {
    localSettings = std::make_unique<impresso::LocalSettings>();
    ASSERT_NO_THROW(localSettings->open());
    runner = std::make_unique<impresso::ServiceRunner>();
  }
  // Releases the settings and the service and opens them again, as the next start of the program
  // would.
  void reopenService() {
    runner.reset();
    localSettings.reset();
    openService();
  }

  ScopedWorkDir dir;
  UiRecorder ui;
  std::unique_ptr<impresso::LocalSettings> localSettings;
  std::unique_ptr<impresso::ServiceRunner> runner;
};

// Saves a picture of the window for review under <build>/screenshots/.
inline bool saveScreenshot(QWidget* w, const QString& name) {
  const QString dir = QStringLiteral(IMPRESSO_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace testsupport
