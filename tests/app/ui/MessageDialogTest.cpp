// The question with caller-captioned buttons: which number each way of answering
// gives, the cut at nine buttons, the default and cancel buttons' fallbacks, the
// tab order and the row of buttons. Each dialog is answered by real key presses
// and clicks while it runs modally.
#include "platform/ui/MessageDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <functional>
#include <string>

#include "QtTestSupport.h"

namespace {

using apptest::TModalAnswerer;

TMessageDialogOptions ThreeButtons(int DefBtn, int Esc) {
  TMessageDialogOptions options;
  options.Caption = "\"Dokumente.zdx\"   neu erstellen / Pfad angeben";
  options.Text = "Die Datenbank wurde nicht gefunden, bitte eine Option auswählen!";
  options.Buttons = {"  neue DB erstellen  ", "  DB-Pfad angeben  ", "  Abbrechen  "};
  options.DefBtn = DefBtn;
  options.Esc = Esc;
  return options;
}

// The key goes where a person's key would: to the widget with the focus.
void PressKey(QWidget& Dialog, Qt::Key Key) {
  QWidget* target = Dialog.focusWidget() != nullptr ? Dialog.focusWidget() : &Dialog;
  QTest::keyClick(target, Key);
}

QPushButton* ButtonOf(QWidget& Dialog, int Number) {
  return Dialog.findChild<QPushButton*>(QString("Button%1").arg(Number));
}

TEST(MessageDialog, Answers) {
  struct Case {
    const char* Name;
    int DefBtn, Esc;
    std::function<void(QWidget&)> Answer;
    int Expected;
  };
  const Case cases[] = {
      {"Escape presses the cancel button", 4, 2, [](QWidget& d) { PressKey(d, Qt::Key_Escape); },
       2},
      {"the close box", 4, 2, [](QWidget& d) { d.close(); }, 0},
      {"Enter presses the default button (4 falls back to 1)", 4, 2,
       [](QWidget& d) { PressKey(d, Qt::Key_Return); }, 1},
      {"Enter with default button 3", 3, 2, [](QWidget& d) { PressKey(d, Qt::Key_Return); }, 3},
      {"default button 0 falls back to 1", 0, 2, [](QWidget& d) { PressKey(d, Qt::Key_Return); },
       1},
      {"a click on the third button", 1, 2,
       [](QWidget& d) { QTest::mouseClick(ButtonOf(d, 3), Qt::LeftButton); }, 3},
      {"Tab from the default button, then Space", 2, 1,
       [](QWidget& d) {
         PressKey(d, Qt::Key_Tab);
         PressKey(d, Qt::Key_Space);
       },
       3},
      {"Tab, then Enter presses the button with the focus", 2, 1,
       [](QWidget& d) {
         PressKey(d, Qt::Key_Tab);
         PressKey(d, Qt::Key_Return);
       },
       3},
      {"Tab goes round from the last button to the first", 3, 1,
       [](QWidget& d) {
         PressKey(d, Qt::Key_Tab);
         PressKey(d, Qt::Key_Space);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModalAnswerer answerer([&](QWidget& d) {
      ASSERT_NE(qobject_cast<TMessageDialog*>(&d), nullptr);
      c.Answer(d);
    });
    EXPECT_EQ(ShowMessageDialog(ThreeButtons(c.DefBtn, c.Esc)), c.Expected);
    EXPECT_EQ(answerer.Seen, 1);
  }
}

// Without a cancel button Escape answers nothing: the dialog stays open.
TEST(MessageDialog, EscapeWithoutCancelButtonKeepsItOpen) {
  for (const int esc : {0, 4}) {
    SCOPED_TRACE(esc);
    bool stillOpen = false;
    TModalAnswerer answerer([&](QWidget& d) {
      PressKey(d, Qt::Key_Escape);
      stillOpen = d.isVisible();
      QTest::mouseClick(ButtonOf(d, 2), Qt::LeftButton);
    });
    EXPECT_EQ(ShowMessageDialog(ThreeButtons(1, esc)), 2);
    EXPECT_TRUE(stillOpen);
  }
}

// Captions after the ninth are dropped; none gives one "&OK" that answers 1.
TEST(MessageDialog, ButtonCount) {
  struct Case {
    int Captions;
    int Shown;
  };
  for (const Case c : {Case{11, 9}, Case{9, 9}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.Captions);
    TMessageDialogOptions options;
    for (int i = 1; i <= c.Captions; ++i) options.Buttons << QString("Knopf %1").arg(i);
    options.DefBtn = 4;
    TMessageDialog dialog(options);
    ASSERT_EQ(dialog.Buttons().size(), c.Shown);
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), c.Shown);
    EXPECT_EQ(dialog.Buttons().back()->text(),
              c.Captions == 0 ? "&OK" : QString("Knopf %1").arg(c.Shown));
    EXPECT_EQ(dialog.DefaultButton(), c.Shown >= 4 ? 4 : 1);
  }
  TModalAnswerer answerer([](QWidget& d) { QTest::mouseClick(ButtonOf(d, 1), Qt::LeftButton); });
  EXPECT_EQ(ShowMessageDialog(TMessageDialogOptions{}), 1);
}

// One row from the left: each button its caption's width plus 10, 7 apart, the
// dialog 7 wider than the row; the text and the caption as given.
TEST(MessageDialog, Layout) {
  // On a light palette, whatever style an earlier test of this program left.
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(QApplication::style()->standardPalette());
  TMessageDialogOptions options = ThreeButtons(1, 2);
  options.X = 160;
  options.Y = 120;
  TMessageDialog dialog(options);
  const QFontMetrics metrics(dialog.font());
  int left = 7;
  for (QPushButton* button : dialog.Buttons()) {
    EXPECT_EQ(button->x(), left) << button->text().toStdString();
    EXPECT_EQ(button->width(), metrics.horizontalAdvance(button->text()) + 10);
    EXPECT_EQ(button->y(), dialog.Buttons().front()->y());
    left = button->geometry().right() + 1 + 7;
  }
  EXPECT_EQ(dialog.width(), left);
  EXPECT_EQ(dialog.windowTitle(), options.Caption);
  auto* message = dialog.findChild<QLabel*>("Message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), options.Text);
  EXPECT_TRUE(message->font().bold());
  EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(dialog.pos(), QPoint(160, 120));
  QApplication::setPalette(saved);
}

// The caller's black stays on a light style; a dark style keeps its own text
// colour, so the question stays readable.
TEST(MessageDialog, TextColourStaysReadableOnTheStyle) {
  const QPalette saved = QApplication::palette();
  struct Case {
    const char* Name;
    QColor Window;
    QColor StyleText;
    QColor Expected;
  };
  const Case cases[] = {
      {"light style", QColor(240, 240, 240), QColor(Qt::black), QColor(Qt::black)},
      {"dark style", QColor(45, 40, 35), QColor(230, 220, 200), QColor(230, 220, 200)},
  };
  for (const Case& c : cases) {
    QPalette palette = saved;
    palette.setColor(QPalette::Window, c.Window);
    palette.setColor(QPalette::WindowText, c.StyleText);
    QApplication::setPalette(palette);
    TMessageDialog dialog(ThreeButtons(1, 2));
    auto* message = dialog.findChild<QLabel*>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), c.Expected) << c.Name;
  }
  QApplication::setPalette(saved);
}

}  // namespace
