// The credentials window offscreen: its countdown, copying the user name and the
// password, the clipboard's lifetime of a copied value, and its settings. The
// countdown's ticks are given by hand, so no test waits for a timer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "BookmarkUiSupport.h"
#include "QtTestSupport.h"
#include "app/support/FakeCountdownTakt.h"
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

  // Ticks until the countdown stops, at most Limit times; answers the ticks.
  int TickToTheEnd(int Limit = 40) {
    int ticks = 0;
    while (ticks < Limit && Takt->Tick()) ++ticks;
    return ticks;
  }
  QString Remaining() { return Child<QLabel>("StatusPanel1")->text(); }

  apptest::TBookmarkWorld W;
  apptest::TFakeCountdownTakt* Takt = new apptest::TFakeCountdownTakt;  // the window's
  TSatelitenform Form{W.Catalogue.Store, W.Services, nullptr, std::unique_ptr<ICountdownTakt>(Takt)};
};

TEST_F(SatelitenformTest, TheLongestCountdownShows40SecondsAndClosesAfter40Ticks) {
  Settings({150, 160, false, 3});
  const int id = Entry("u", "p");
  Show(id, [&] {
    EXPECT_EQ(Remaining(), "40 sec");
    EXPECT_EQ(Child<QLabel>("StatusPanel0")->text(), "Zeit:  ");
    EXPECT_EQ(Child<QComboBox>("ComboBox1")->currentText(), "40 sec.");
    EXPECT_FALSE(Child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(Child<QComboBox>("ComboBox1")->isEnabled());
    EXPECT_EQ(Form.pos(), QPoint(150, 160));
    ASSERT_TRUE(Takt->Tick());
    EXPECT_EQ(Remaining(), "39 sec");
    EXPECT_EQ(TickToTheEnd(38), 38);
    EXPECT_EQ(Remaining(), "1 sec");
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(TickToTheEnd(), 1);  // the fortieth closes the window
  });
  EXPECT_EQ(Remaining(), "0 sec");
  EXPECT_FALSE(Takt->Active());
  EXPECT_TRUE(W.Clipboard.Text().empty());
}

// "PW" with auto-close copies the password as a secret and closes at once; the
// password stays while the countdown runs on, and leaves the clipboard when it
// ends. The user name is copied in the clear and the window stays.
TEST_F(SatelitenformTest, CopyingAndClosingAndTheClipboardClearedAtTheEnd) {
  const struct {
    const char* Case;
    bool AutoClose;
    std::vector<const char*> Buttons;  // clicked in this order
    std::string Copied;                // the clipboard afterwards
    bool Secret, StaysOpen;
  } cases[] = {
      {"PW with auto-close", true, {"Button2"}, "geheim", true, false},
      {"PW without auto-close", false, {"Button2"}, "geheim", true, true},
      {"Benutzer with auto-close", true, {"Button1"}, "benutzer", false, true},
      {"Benutzer, then PW with auto-close", true, {"Button1", "Button2"}, "geheim", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Settings({100, 100, c.AutoClose, 0});
    const int id = Entry("benutzer", "geheim");
    Show(id, [&] {
      for (const char* button : c.Buttons) QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
      EXPECT_EQ(Form.isVisible(), c.StaysOpen);
      EXPECT_EQ(W.Clipboard.Text(), c.Copied);
      EXPECT_EQ(W.Clipboard.Secret(), c.Secret);
      if (Form.isVisible()) QTest::mouseClick(Child<QPushButton>("BitBtn1"), Qt::LeftButton);
    });
    ASSERT_TRUE(Takt->Active());
    EXPECT_EQ(TickToTheEnd(9), 9);
    EXPECT_EQ(W.Clipboard.Text(), c.Copied);
    EXPECT_EQ(TickToTheEnd(), 1);
    EXPECT_TRUE(W.Clipboard.Text().empty());
  }
}

// What the user put on the clipboard after the copy is left alone.
TEST_F(SatelitenformTest, AClipboardThatChangedIsNotCleared) {
  Settings({100, 100, true, 0});
  const int id = Entry("benutzer", "geheim");
  Show(id, [&] { QTest::mouseClick(Child<QPushButton>("Button2"), Qt::LeftButton); });
  W.Clipboard.SetText("eigener Text", false);
  EXPECT_EQ(TickToTheEnd(), 10);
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
    ASSERT_TRUE(Takt->Tick());
    list->showPopup();
    EXPECT_FALSE(Takt->Tick());
    EXPECT_EQ(status->text(), "9 sec");
    list->setCurrentIndex(1);
    list->hidePopup();
    EXPECT_EQ(status->text(), "20 sec");
    EXPECT_TRUE(Takt->Active());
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
