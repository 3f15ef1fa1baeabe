// The password dialog of a new catalogue offscreen: the fields start empty, the
// indicator follows Edit2, closing needs equal non-empty fields or the
// unencrypted check, and "Abbrechen" leaves it without a key.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "QtTestSupport.h"
#include "TextFits.h"
#include "app/ui/pwunit.h"

namespace {

class PwformTest : public ::testing::Test {
 protected:
  template <typename T>
  T* Child(const char* Name) {
    T* c = Form.findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  // Runs Action once the dialog shows, then answers what AskKey answered. A
  // dialog Action left open fails the test and is cancelled.
  std::optional<TCatalogueKey> Ask(const std::function<void()>& Action) {
    // AskKey runs the dialog modally, so Action is queued with Form as context and runs inside
    // that loop. A dialog still open is rejected so that AskKey returns.
    QTimer::singleShot(0, &Form, [this, Action] {
      EXPECT_TRUE(Form.isVisible());
      Action();
      if (Form.isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        Form.done(QDialog::Rejected);
      }
    });
    // This holds a key only when the dialog closed through BitBtn1 with its conditions met.
    return Form.AskKey();
  }
  void Type(const char* Name, const QString& Text) { QTest::keyClicks(Child<QLineEdit>(Name), Text); }
  // The indicator's colour is read from Panel1's style sheet text.
  QString Indicator() { return Child<QFrame>("Panel1")->styleSheet(); }
  void Close() { QTest::mouseClick(Child<QPushButton>("BitBtn1"), Qt::LeftButton); }

  Tpwform Form;
};

TEST_F(PwformTest, LabelNamesTheAlgorithmOfTheFile) {
  EXPECT_EQ(Form.windowTitle(), "Password erstellen");
  EXPECT_EQ(Child<QLabel>("Label1")->text(), "Info: Datenbankverschlüsselung nach Rijndael_256");
}

// Every text shows whole; each label keeps a gap before its field, the
// indicator stands clear beside Edit2, and everything lies inside the dialog.
TEST_F(PwformTest, EveryTextShowsWholeAndApart) {
  // Showing the dialog makes geometry and visibility real for the checks below.
  Form.show();
  for (const char* name : {"Label1", "Label2", "Label3", "Label4", "CheckBox1", "BitBtn1", "Abbrechen"}) {
    EXPECT_EQ(apptest::TextCutOff(*Child<QWidget>(name)), "");
  }
  const struct {
    const char* Left;
    const char* Right;
  } pairs[] = {{"Label3", "Edit1"}, {"Label4", "Edit2"}, {"Edit2", "Panel1"}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.Left) + " before " + p.Right);
    const QWidget* left = Child<QWidget>(p.Left);
    const QWidget* right = Child<QWidget>(p.Right);
    // A label's text ends where its width does (TextCutOff above).
    EXPECT_GE(right->x() - (left->x() + left->width()), 4);
    // These two checks require the vertical ranges to overlap, so the pair stands side by side.
    EXPECT_LT(right->y(), left->y() + left->height());
    EXPECT_GT(right->y() + right->height(), left->y());
  }
  // Only visible direct children have to lie within the dialog's rect.
  for (QWidget* w : Form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isVisible()) {
      EXPECT_TRUE(Form.rect().contains(w->geometry())) << w->objectName().toStdString();
    }
  }
  Form.hide();
}

TEST_F(PwformTest, IndicatorFollowsEdit2) {
  struct Case {
    const char* Edit1;
    const char* Edit2;
    bool Lime;
  } cases[] = {
      {"geheim", "geheim", true}, {"geheim", "gehei", false}, {"", "", false}, {"geheim", "", false},
  };
  for (const Case& c : cases) {
    Ask([&] {
      Type("Edit1", c.Edit1);
      // Typing an extra "x" and deleting it changes Edit2 even when its text is empty, so the
      // indicator is updated in every case. Equal but empty fields still give red.
      Type("Edit2", QString(c.Edit2) + "x");
      QTest::keyClick(Child<QLineEdit>("Edit2"), Qt::Key_Backspace);
      EXPECT_TRUE(Indicator().contains(c.Lime ? "#00ff00" : "#ff0000"))
          << c.Edit1 << " / " << c.Edit2 << ": " << Indicator().toStdString();
      Form.reject();
    });
  }
}

TEST_F(PwformTest, ClosesOnlyWithEqualNonEmptyFieldsOrUnencrypted) {
  struct Case {
    const char* Edit1;
    const char* Edit2;
    bool Unencrypted;
    bool Closes;
  } cases[] = {
      {"geheim", "geheim", false, true}, {"geheim", "anders", false, false}, {"", "", false, false},
      {"", "", true, true},              {"geheim", "anders", true, true},
  };
  for (const Case& c : cases) {
    // The check is set before the dialog shows, because it keeps its state across showings.
    Child<QCheckBox>("CheckBox1")->setChecked(c.Unencrypted);
    const std::optional<TCatalogueKey> key = Ask([&] {
      Type("Edit1", c.Edit1);
      Type("Edit2", c.Edit2);
      Close();
      EXPECT_EQ(Form.isVisible(), !c.Closes) << c.Edit1 << " / " << c.Edit2;
      if (Form.isVisible()) Form.reject();
    });
    ASSERT_EQ(key.has_value(), c.Closes) << c.Edit1 << " / " << c.Edit2;
    if (key) {
      EXPECT_EQ(key->Unencrypted, c.Unencrypted);
      // An unencrypted key carries an empty password even when the fields held "geheim" and
      // "anders".
      EXPECT_EQ(key->Password, c.Unencrypted ? "" : c.Edit1);
    }
  }
}

TEST_F(PwformTest, FieldsAreEmptiedOnShowAndTheCheckStays) {
  // A successful first close makes the second showing meaningful: the fields must be emptied
  // again.
  ASSERT_TRUE(Ask([&] {
    Type("Edit1", "geheim");
    Type("Edit2", "geheim");
    Close();
  }));
  Child<QCheckBox>("CheckBox1")->setChecked(true);
  // Text set while the dialog is hidden must be gone once it shows.
  Child<QLineEdit>("Edit1")->setText("alt");
  Ask([&] {
    EXPECT_EQ(Child<QLineEdit>("Edit1")->text(), "");
    EXPECT_EQ(Child<QLineEdit>("Edit2")->text(), "");
    EXPECT_TRUE(Child<QCheckBox>("CheckBox1")->isChecked());
    Form.reject();
  });
}

TEST_F(PwformTest, CancelWaysGiveNoKey) {
  // Each way out of the dialog is tried with matching passwords typed, so only the way of leaving
  // decides the outcome.
  const std::function<void()> ways[] = {
      [&] { QTest::mouseClick(Child<QPushButton>("Abbrechen"), Qt::LeftButton); },
      [&] { QTest::keyClick(&Form, Qt::Key_Escape); },
      [&] { Form.close(); },
  };
  for (const auto& way : ways) {
    const std::optional<TCatalogueKey> key = Ask([&] {
      Type("Edit1", "geheim");
      Type("Edit2", "geheim");
      way();
    });
    EXPECT_FALSE(key.has_value());
  }
}

}  // namespace
