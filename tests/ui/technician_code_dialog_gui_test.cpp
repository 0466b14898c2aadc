// The technician code prompt, driven through its real modal loop: a timer finds the window once
// confirm() has shown it, types into the box with key events and presses the buttons.
#include <build_config.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "ui/caption_contrast.h"
#include "ui/prompts.h"
#include "ui/technician_code_dialog.h"

using impresso::TechnicianCodeDialog;
using CodeKind = TechnicianCodeDialog::CodeKind;
namespace build = impresso::build;

namespace {

// Seconds default to 30, so each time falls mid-minute; the codes in these tests are built from
// the year, month, day, hour and minute only.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 30) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Sends a press and then a release for each character with sendEvent, which delivers them at once,
// so the box holds the text when this returns. The key code is the character's Unicode value, and
// the event text carries the character that the line edit inserts.
void type(QWidget* target, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

// Sends only a press, with no release, for the Return, Enter and Escape checks.
void press(QWidget* target, int key, const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &event);
}

// Both helpers look the child up by its object name and yield nullptr when the window has no child
// of that name.
QLineEdit* codeEdit(TechnicianCodeDialog* w) { return w->findChild<QLineEdit*>(QStringLiteral("codeEdit")); }
QToolButton* enterButton(TechnicianCodeDialog* w) {
  return w->findChild<QToolButton*>(QStringLiteral("enterButton"));
}

// Records every message box text and replaces the dialog's clock with a time the test sets.
// TearDown puts both back by passing empty functions.
class TechnicianCodeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    impresso::ui::setMessageBox(
        [this](QWidget*, impresso::ui::MessageKind, const QString& text) { messages << text; });
    // The default of 10:59 on 2024-03-05 is the time that kDate1059 and kTime1059 are worked out
    // for.
    setClock(at(2024, 3, 5, 10, 59));
  }
  void TearDown() override {
    impresso::ui::setMessageBox({});
    TechnicianCodeDialog::setClock({});
  }

  // The lambda reads clockTime each time the dialog asks for the time. Changing it while a window
  // is open therefore changes what the next click is checked against.
  void setClock(const QDateTime& time) {
    clockTime = time;
    TechnicianCodeDialog::setClock([this] { return clockTime; });
  }

  // Runs confirm() and, once its window is up, the script; a window still open afterwards is
  // closed with its close box. Never blocks: a window that does not show up fails the test.
  bool confirm(CodeKind kind, const std::function<void(TechnicianCodeDialog*)>& script,
               TechnicianCodeDialog::ColorSource color = {}) {
    // confirm() blocks in its modal loop, so this timer, ticking inside that loop every 10 ms, is
    // what finds the window and drives it.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      TechnicianCodeDialog* window = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<TechnicianCodeDialog*>(w); s && s->isVisible()) window = s;
      // Shown and active (the window system activates it a moment after showing it).
      if (!window || !window->isActiveWindow()) {
        // After 20 s with no active window, the test fails and closes any window that was found,
        // so confirm() returns instead of hanging.
        if (waited.elapsed() > 20000) {
          poll.stop();
          ADD_FAILURE() << "the code window never showed";
          if (window) window->close();
        }
        return;
      }
      // The timer is stopped before the script runs, so event processing inside the script cannot
      // run this handler again.
      poll.stop();
      script(window);
      // Closing the window works like the close box and ends the modal loop for a script that left
      // the window open.
      if (window->isVisible()) window->close();
    });
    poll.start(10);
    // poll and waited live until confirm() returns, which is as long as the lambda needs them by
    // reference.
    return TechnicianCodeDialog::confirm(nullptr, kind, std::move(color));
  }

  // Types text into the code box and presses "entrar".
  static void enter(TechnicianCodeDialog* w, const QString& text) {
    // Clearing first stops a retry in the same window from adding to the previous attempt.
    codeEdit(w)->clear();
    type(codeEdit(w), text);
    enterButton(w)->click();
  }

  QDateTime clockTime;
  QStringList messages;
};

// Each row gives the code kind, the clock time, the typed text and whether confirm() must return
// true.
struct CodeCase {
  const char* name;
  CodeKind kind;
  QDateTime time;
  QString typed;
  bool accepted;
};

// Codes worked out by hand: the connection code (kind 0) is year - month - day - hour - minute -
// offset 0, the appearance code (kind 1, and any value out of range) is hour + minute - offset 1.
const QString kDate1059 = QString::number(2024 - 3 - 5 - 10 - 59 - build::kCodeOffset0);
// At 10:59 the time code is 10+59 = 69 minus offset 1. The date code is 2024-3-5-10-59 = 1947
// minus offset 0.
const QString kTime1059 = QString::number(10 + 59 - build::kCodeOffset1);

TEST_F(TechnicianCodeDialogTest, CodesAreCheckedExactlyAgainstTheClock) {
  // 11:58 and 12:57 give the same hour+minute sum as 10:59, which is 69, and 11:58 also gives the
  // same date sum, 1947. 11:00 sums to 11.
  const QDateTime t1059 = at(2024, 3, 5, 10, 59), t1100 = at(2024, 3, 5, 11, 0),
                  t1158 = at(2024, 3, 5, 11, 58), t0005 = at(2024, 3, 5, 0, 5);
  // mid(1) below drops the leading minus sign of this negative code.
  const QString afterMidnight = QString::number(0 + 5 - build::kCodeOffset1);  // negative
  const CodeCase cases[] = {
      {"date code", CodeKind::Connection, t1059, kDate1059, true},
      {"date code, leading zero", CodeKind::Connection, t1059, "0" + kDate1059, false},
      {"date code, leading blank", CodeKind::Connection, t1059, " " + kDate1059, false},
      {"date code, trailing blank", CodeKind::Connection, t1059, kDate1059 + " ", false},
      {"date code, plus sign", CodeKind::Connection, t1059, "+" + kDate1059, false},
      {"date code, next day", CodeKind::Connection, at(2024, 3, 6, 10, 59), kDate1059, false},
      {"date code, same hour+minute", CodeKind::Connection, t1158, kDate1059, true},
      {"time code", CodeKind::Appearance, t1059, kTime1059, true},
      {"time code, a kind out of range", static_cast<CodeKind>(-3), t1059, kTime1059, true},
      {"time code, plus sign", CodeKind::Appearance, t1059, "+" + kTime1059, false},
      {"time code, leading zero", CodeKind::Appearance, t1059, "0" + kTime1059, false},
      {"10:59 code at 11:00", CodeKind::Appearance, t1100, kTime1059, false},
      {"10:59 code at 11:58", CodeKind::Appearance, t1158, kTime1059, true},
      {"10:59 code at 12:57", CodeKind::Appearance, at(2024, 3, 5, 12, 57), kTime1059, true},
      {"negative time code", CodeKind::Appearance, t0005, afterMidnight, true},
      {"negative time code without its sign", CodeKind::Appearance, t0005, afterMidnight.mid(1), false},
      {"date code asked for the time code", CodeKind::Appearance, t1059, kDate1059, false},
      {"time code asked for the date code", CodeKind::Connection, t1059, kTime1059, false},
      {"nothing typed", CodeKind::Appearance, t1059, "", false},
  };
  // Each case opens a new window with its own clock time and a cleared message list.
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    setClock(c.time);
    bool stillOpen = false;
    QString left;
    const bool result = confirm(c.kind, [&](TechnicianCodeDialog* w) {
      enter(w, c.typed);
      // This is read straight after the click, so it shows whether that click alone accepted the
      // code and closed the window.
      stillOpen = w->isVisible();
      left = codeEdit(w)->text();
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

// The third attempt is the correct 10:59 code, but it is rejected because the clock now reads
// 11:00. Only the 11:00 code is accepted, so three errors are recorded.
TEST_F(TechnicianCodeDialogTest, WrongCodesMayBeRetriedAndTheClockIsReadAtTheClick) {
  const bool result = confirm(CodeKind::Appearance, [&](TechnicianCodeDialog* w) {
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

TEST_F(TechnicianCodeDialogTest, TheCloseBoxReturnsFalse) {
  // The correct code is typed but never submitted. The fixture's close then makes confirm() return
  // false, and no message is shown.
  EXPECT_FALSE(confirm(CodeKind::Connection, [](TechnicianCodeDialog* w) { type(codeEdit(w), kDate1059); }));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TechnicianCodeDialogTest, KeysInTheBoxNeitherSubmitNorClose) {
  bool open = false;
  const bool result = confirm(CodeKind::Connection, [&](TechnicianCodeDialog* w) {
    QLineEdit* edit = codeEdit(w);
    ASSERT_EQ(QApplication::focusWidget(), edit);
    type(edit, kDate1059);  // correct, but not submitted by a key
    press(edit, Qt::Key_Return, QStringLiteral("\r"));
    press(edit, Qt::Key_Enter, QStringLiteral("\r"));
    press(edit, Qt::Key_Escape);
    // Lets any close or accept queued by the keys run before the window's visibility is checked.
    QApplication::processEvents();
    open = w->isVisible();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(edit->text(), kDate1059);
    enterButton(w)->click();
  });
  EXPECT_TRUE(open);
  EXPECT_TRUE(result);
}

// Read as 0x00BBGGRR, 0x00FF528B gives red 0x8B, green 0x52 and blue 0xFF.
TEST_F(TechnicianCodeDialogTest, WindowLooksAsDesignedInTheGivenColour) {
  const quint32 purple = 0x00FF528B;  // 0x00BBGGRR
  confirm(
      CodeKind::Connection,
      [](TechnicianCodeDialog* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Configurações "));
        // The edit box and the button both sit at x 43 with width 281, leaving 43 px on each side
        // of the 367 px width.
        EXPECT_EQ(w->size(), QSize(367, 161));
        EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0x8B, 0x52, 0xFF));
        EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        auto* header = w->findChild<QFrame*>(QStringLiteral("header"));
        auto* caption = w->findChild<QLabel*>(QStringLiteral("caption"));
        ASSERT_TRUE(header && caption);
        EXPECT_EQ(header->geometry(), QRect(0, 0, 367, 73));
        EXPECT_EQ(caption->text(), QStringLiteral("Senha de acesso"));
        EXPECT_EQ(caption->mapTo(w, QPoint(0, 0)), QPoint(120, 32));
        EXPECT_EQ(caption->font().pixelSize(), 13);
        EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(Qt::white)) << "as designed";
        QLineEdit* edit = codeEdit(w);
        EXPECT_EQ(edit->geometry(), QRect(43, 54, 281, 32));
        EXPECT_EQ(edit->font().pixelSize(), 20);
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        type(edit, QStringLiteral("12-4"));
        // Four typed characters appear as four asterisks.
        EXPECT_EQ(edit->displayText(), QStringLiteral("****"));
        QToolButton* button = enterButton(w);
        EXPECT_EQ(button->text(), QStringLiteral("entrar"));
        EXPECT_EQ(button->geometry(), QRect(43, 108, 281, 43));
        EXPECT_EQ(button->font().pixelSize(), 16);
        // With NoFocus, clicking the button leaves the keyboard focus in the code box.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
      },
      [purple] { return purple; });
  // Without a colour source: the design colour.
  confirm(CodeKind::Connection, [](TechnicianCodeDialog* w) {
    // 139, 82 and 255 are the same values as 0x8B, 0x52 and 0xFF, so the default colour matches
    // the purple above.
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(139, 82, 255));
  });
}

// Each store colour is handed to the dialog through its colour source, and the shared check tests
// the captions against that background.
TEST_F(TechnicianCodeDialogTest, CaptionStaysReadableOnAnyStoreColour) {
  for (quint32 color :
       {testsupport::kLightStoreColor, testsupport::kDarkStoreColor, testsupport::kOrangeStoreColor}) {
    SCOPED_TRACE(color);
    confirm(
        CodeKind::Appearance, [](TechnicianCodeDialog* w) { testsupport::expectCaptionsReadable(w); },
        [color] { return color; });
  }
}

}  // namespace
