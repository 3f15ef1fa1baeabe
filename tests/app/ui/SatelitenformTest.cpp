// The credentials window offscreen: its countdown, copying the user name and the
// password, the clipboard's lifetime of a copied value, and its settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BookmarkUiSupport.h"
#include "QtTestSupport.h"
#include "app/ui/satelitenunit.h"

namespace {

using apptest::TBox;

class SatelitenformTest : public ::testing::Test {
 protected:
  // An entry with the user name and password given; answers its id.
  int Entry(const std::string& User, const std::string& Password) {
    TBookmarkEdit edit;
    edit.mitpwstarten = true;
    edit.Benutzer = User;
    edit.Password = Password;
    return W.Catalogue.AddEntry("Bank", 0, false, false, edit);
  }
  void Settings(const TCredentialsWindowSettings& S) {
    rtl::TIniFile ini = W.Ini();
    WriteCredentialsWindowSettings(ini, S);
  }
  template <typename T>
  T* Child(const char* Name) {
    T* c = Form.findChild<T*>(Name);
    EXPECT_NE(c, nullptr) << Name;
    return c;
  }
  // Runs Action once the window shows, then shows it for Id until it closes.
  void Show(int Id, std::function<void()> Action) {
    QTimer::singleShot(0, &Form, [this, Action] {
      EXPECT_TRUE(Form.isVisible());
      Action();
    });
    Form.Zeigen(Id);
    EXPECT_FALSE(Form.isVisible());
  }

  apptest::TBookmarkWorld W;
  TSatelitenform Form{W.Catalogue.Store, W.Services, nullptr, 5};
};

TEST_F(SatelitenformTest, TheLongestCountdownShows40SecondsAndClosesAfter40Ticks) {
  Settings({150, 160, false, 3});
  const int id = Entry("u", "p");
  int ticks = 0;
  QObject::connect(Child<QTimer>("Timer1"), &QTimer::timeout, &Form, [&] { ++ticks; });
  Show(id, [&] {
    EXPECT_EQ(Child<QLabel>("StatusPanel1")->text(), "40 sec");
    EXPECT_EQ(Child<QLabel>("StatusPanel0")->text(), "Zeit:  ");
    EXPECT_EQ(Child<QComboBox>("ComboBox1")->currentText(), "40 sec.");
    EXPECT_FALSE(Child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Child<QComboBox>("ComboBox1")->isEnabled());
    EXPECT_EQ(Form.pos(), QPoint(150, 160));
  });
  EXPECT_EQ(ticks, 40);
  EXPECT_EQ(Child<QLabel>("StatusPanel1")->text(), "0 sec");
  QTest::qWait(50);
  EXPECT_EQ(ticks, 40);
  EXPECT_TRUE(W.Clipboard.Text().empty());
}

// "PW" with auto-close copies the password as a secret and closes at once; the
// password stays until the countdown has run out, then leaves the clipboard.
TEST_F(SatelitenformTest, PasswordWithAutoCloseCopiesClosesAndIsClearedWhenTheCountdownEnds) {
  Settings({100, 100, true, 0});
  const int id = Entry("benutzer", "geheim");
  Show(id, [&] { QTest::mouseClick(Child<QPushButton>("Button2"), Qt::LeftButton); });
  EXPECT_EQ(W.Clipboard.Text(), "geheim");
  EXPECT_TRUE(W.Clipboard.Secret());
  EXPECT_TRUE(apptest::WaitUntil([&] { return W.Clipboard.Text().empty(); }, 5000));
}

TEST_F(SatelitenformTest, TheUserNameIsCopiedAndTheWindowStaysWithoutAutoClose) {
  Settings({100, 100, false, 0});
  const int id = Entry("benutzer", "geheim");
  Show(id, [&] {
    QTest::mouseClick(Child<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_EQ(W.Clipboard.Text(), "benutzer");
    EXPECT_FALSE(W.Clipboard.Secret());
    QTest::mouseClick(Child<QPushButton>("Button2"), Qt::LeftButton);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(W.Clipboard.Text(), "geheim");
    EXPECT_TRUE(W.Clipboard.Secret());
    QTest::mouseClick(Child<QPushButton>("BitBtn1"), Qt::LeftButton);
  });
  EXPECT_TRUE(apptest::WaitUntil([&] { return W.Clipboard.Text().empty(); }, 5000));
}

// What the user put on the clipboard after the copy is left alone.
TEST_F(SatelitenformTest, AClipboardThatChangedIsNotCleared) {
  Settings({100, 100, true, 0});
  const int id = Entry("benutzer", "geheim");
  Show(id, [&] { QTest::mouseClick(Child<QPushButton>("Button2"), Qt::LeftButton); });
  W.Clipboard.SetText("eigener Text", false);
  QTest::qWait(200);
  EXPECT_EQ(W.Clipboard.Text(), "eigener Text");
}

TEST_F(SatelitenformTest, EmptyValuesAreReportedAndLeaveTheClipboard) {
  const struct {
    const char* Button;
    std::string User, Password;
    const char* Message;
  } cases[] = {
      {"Button1", "", "geheim", "Es wurde noch kein Benutzer eingetragen!, Bitte den Eintrag komplett neu erstellen!"},
      {"Button2", "benutzer", "", "Es wurde noch kein Password eingetragen!, Bitte den Eintrag komplett neu erstellen!"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Button);
    Settings({100, 100, false, 0});
    const int id = Entry(t.User, t.Password);
    W.Clipboard.SetText("vorher", false);
    W.Prompter.Expect(TBox::Information, true, t.Message);
    Show(id, [&] {
      QTest::mouseClick(Child<QPushButton>(t.Button), Qt::LeftButton);
      EXPECT_TRUE(Form.isVisible());
      Form.close();
    });
    EXPECT_EQ(W.Clipboard.Text(), "vorher");
  }
}

// Opening the countdown list stops the countdown; closing it starts the chosen
// length anew.
TEST_F(SatelitenformTest, TheOpenListHoldsTheCountdown) {
  Settings({100, 100, true, 0});
  const int id = Entry("u", "p");
  Show(id, [&] {
    auto* list = Child<QComboBox>("ComboBox1");
    auto* status = Child<QLabel>("StatusPanel1");
    list->showPopup();
    const QString held = status->text();
    QTest::qWait(100);
    EXPECT_EQ(status->text(), held);
    list->setCurrentIndex(1);
    list->hidePopup();
    EXPECT_EQ(status->text(), "20 sec");
    Form.close();
  });
}

TEST_F(SatelitenformTest, ClosingWritesThePlaceAndTheChoices) {
  Settings({120, 130, true, 1});
  const int id = Entry("u", "p");
  Show(id, [&] {
    Form.move(210, 220);
    QTest::mouseClick(Child<QCheckBox>("CheckBox1"), Qt::LeftButton);
    EXPECT_FALSE(Child<QComboBox>("ComboBox1")->isEnabled());
    EXPECT_FALSE(Child<QLabel>("Label1")->isEnabled());
    Child<QComboBox>("ComboBox1")->setCurrentIndex(2);
    Form.close();
  });
  EXPECT_EQ(ReadCredentialsWindowSettings(W.Ini()), (TCredentialsWindowSettings{210, 220, false, 2}));
}

}  // namespace
