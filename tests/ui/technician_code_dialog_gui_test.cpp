// The access code prompt, driven through its real modal loop: a timer finds the window once
// Execute has shown it, types into the box with key events and presses the buttons.
#include "ui/technician_code_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <build_config.h>
#include <functional>

#include "ui/prompts.h"

using impresso::TechnicianCodeDialog;
namespace build = impresso::build;

namespace {

QDateTime at(int year, int month, int day, int hour, int minute, int second = 30) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

void type(QWidget* target, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

void press(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &event);
}

class SenhaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    impresso::ui::setMessageBox([this](QWidget*, impresso::ui::MessageKind, const QString& text) {
      messages << text;
    });
    setClock(at(2024, 3, 5, 10, 59));
  }
  void TearDown() override {
    impresso::ui::setMessageBox({});
    TechnicianCodeDialog::setClock({});
  }

  void setClock(const QDateTime& time) {
    clockTime = time;
    TechnicianCodeDialog::setClock([this] { return clockTime; });
  }

  // Runs Execute and, once its window is up, the script; a window still open afterwards is
  // closed with its close box. Never blocks: a window that does not show up fails the test.
  bool execute(qint32 kind, const std::function<void(TechnicianCodeDialog*)>& script,
               TechnicianCodeDialog::ColorSource color = {}) {
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TechnicianCodeDialog* window = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TechnicianCodeDialog*>(w); s && s->isVisible()) window = s;
      // Shown and active (the window system activates it a moment after showing it).
      if (!window || !window->isActiveWindow()) {
        if (waited.elapsed() > 20000) {
          poll.stop();
          ADD_FAILURE() << "the password window never showed";
          if (window) window->close();
        }
        return;
      }
      poll.stop();
      script(window);
      if (window->isVisible()) window->close();
    });
    poll.start(10);
    return TechnicianCodeDialog::Execute(nullptr, kind, std::move(color));
  }

  // Types text into the code box and presses "entrar".
  static void enter(TechnicianCodeDialog* w, const QString& text) {
    w->Edit1->clear();
    type(w->Edit1, text);
    w->SpeedButton1->click();
  }

  QDateTime clockTime;
  QStringList messages;
};

struct CodeCase {
  const char* name;
  qint32 kind;
  QDateTime time;
  QString typed;
  bool accepted;
};

// Codes worked out by hand: kind 0 is year - month - day - hour - minute - offset 0, any other
// kind is hour + minute - offset 1.
const QString kDate1059 = QString::number(2024 - 3 - 5 - 10 - 59 - build::kCodeOffset0);
const QString kTime1059 = QString::number(10 + 59 - build::kCodeOffset1);

TEST_F(SenhaTest, CodesAreCheckedExactlyAgainstTheClock) {
  const QDateTime t1059 = at(2024, 3, 5, 10, 59), t1100 = at(2024, 3, 5, 11, 0),
                  t1158 = at(2024, 3, 5, 11, 58), t0005 = at(2024, 3, 5, 0, 5);
  const QString afterMidnight = QString::number(0 + 5 - build::kCodeOffset1);  // negative
  const CodeCase cases[] = {
      {"date code", 0, t1059, kDate1059, true},
      {"date code, leading zero", 0, t1059, "0" + kDate1059, false},
      {"date code, leading blank", 0, t1059, " " + kDate1059, false},
      {"date code, trailing blank", 0, t1059, kDate1059 + " ", false},
      {"date code, plus sign", 0, t1059, "+" + kDate1059, false},
      {"date code, next day", 0, at(2024, 3, 6, 10, 59), kDate1059, false},
      {"date code, same hour+minute", 0, t1158, kDate1059, true},
      {"time code", 1, t1059, kTime1059, true},
      {"time code, any kind but 0", -3, t1059, kTime1059, true},
      {"time code, plus sign", 1, t1059, "+" + kTime1059, false},
      {"time code, leading zero", 1, t1059, "0" + kTime1059, false},
      {"10:59 code at 11:00", 1, t1100, kTime1059, false},
      {"10:59 code at 11:58", 1, t1158, kTime1059, true},
      {"10:59 code at 12:57", 1, at(2024, 3, 5, 12, 57), kTime1059, true},
      {"negative time code", 1, t0005, afterMidnight, true},
      {"negative time code without its sign", 1, t0005, afterMidnight.mid(1), false},
      {"date code asked for the time code", 1, t1059, kDate1059, false},
      {"time code asked for the date code", 0, t1059, kTime1059, false},
      {"nothing typed", 1, t1059, "", false},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    setClock(c.time);
    bool stillOpen = false;
    QString left;
    const bool result = execute(c.kind, [&](TechnicianCodeDialog* w) {
      enter(w, c.typed);
      stillOpen = w->isVisible();
      left = w->Edit1->text();
    });
    EXPECT_EQ(result, c.accepted);
    EXPECT_EQ(stillOpen, !c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(messages.isEmpty());
    } else {
      EXPECT_EQ(messages, QStringList{"Erro de senha"});
      EXPECT_EQ(left, c.typed);  // left in the box as typed
    }
  }
}

TEST_F(SenhaTest, WrongCodesMayBeRetriedAndTheClockIsReadAtTheClick) {
  const bool result = execute(1, [&](TechnicianCodeDialog* w) {
    enter(w, QStringLiteral("x"));
    enter(w, QStringLiteral("-1"));
    setClock(at(2024, 3, 5, 11, 0));  // the window was opened at 10:59
    enter(w, kTime1059);
    EXPECT_TRUE(w->isVisible());
    enter(w, QString::number(11 + 0 - build::kCodeOffset1));
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(messages, QStringList({"Erro de senha", "Erro de senha", "Erro de senha"}));
}

TEST_F(SenhaTest, TheCloseBoxReturnsFalse) {
  EXPECT_FALSE(execute(0, [](TechnicianCodeDialog* w) { type(w->Edit1, kDate1059); }));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SenhaTest, KeysInTheBoxNeitherSubmitNorClose) {
  bool open = false;
  const bool result = execute(0, [&](TechnicianCodeDialog* w) {
    ASSERT_EQ(QApplication::focusWidget(), w->Edit1);
    type(w->Edit1, kDate1059);  // correct, but not submitted by a key
    press(w->Edit1, Qt::Key_Return, QStringLiteral("\r"));
    press(w->Edit1, Qt::Key_Enter, QStringLiteral("\r"));
    press(w->Edit1, Qt::Key_Escape);
    QApplication::processEvents();
    open = w->isVisible();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(w->Edit1->text(), kDate1059);
    w->SpeedButton1->click();
  });
  EXPECT_TRUE(open);
  EXPECT_TRUE(result);
}

TEST_F(SenhaTest, WindowLooksAsDesignedInTheDataModuleColour) {
  const quint32 purple = 0x00FF528B;  // 0x00BBGGRR
  execute(
      0,
      [](TechnicianCodeDialog* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Configurações "));
        EXPECT_EQ(w->size(), QSize(367, 161));
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0x8B, 0x52, 0xFF));
        EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(w->Panel2->geometry(), QRect(0, 0, 367, 73));
        EXPECT_EQ(w->Label1->text(), QStringLiteral("Senha de acesso"));
        EXPECT_EQ(w->Label1->mapTo(w, QPoint(0, 0)), QPoint(120, 32));
        EXPECT_EQ(w->Label1->font().pixelSize(), 13);
        EXPECT_EQ(w->Label1->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Base));
        EXPECT_EQ(w->Edit1->geometry(), QRect(43, 54, 281, 32));
        EXPECT_EQ(w->Edit1->font().pixelSize(), 20);
        EXPECT_EQ(w->Edit1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        type(w->Edit1, QStringLiteral("12-4"));
        EXPECT_EQ(w->Edit1->displayText(), QStringLiteral("****"));
        EXPECT_EQ(w->SpeedButton1->text(), QStringLiteral("entrar"));
        EXPECT_EQ(w->SpeedButton1->geometry(), QRect(43, 108, 281, 43));
        EXPECT_EQ(w->SpeedButton1->font().pixelSize(), 16);
        EXPECT_EQ(w->SpeedButton1->focusPolicy(), Qt::NoFocus);
      },
      [purple] { return purple; });
  // Without a colour source: the design colour.
  execute(0, [](TechnicianCodeDialog* w) { EXPECT_EQ(w->palette().color(QPalette::Window), QColor(139, 82, 255)); });
}

}  // namespace
