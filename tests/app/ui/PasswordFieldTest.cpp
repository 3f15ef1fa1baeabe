// The password fields of the program's forms, offscreen: each typed character
// shows as "*" without an application style sheet, under one set before the
// form was made (as every design sets one), and after one was set later.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BookmarkUiSupport.h"
#include "app/support/FakeCountdownTakt.h"
#include "app/ui/BookmarkPanel.h"
#include "app/ui/ZDXPasswordDialog.h"
#include "app/ui/favrubrikunit.h"
#include "app/ui/pwunit.h"
#include "app/ui/satelitenunit.h"

namespace {

// The bookmark panel with the two windows it uses, made and gone together: a
// window made under one application sheet that lives on through a change of
// sheet and goes afterwards leaves Qt's sheet style a dangling entry, which the
// next change of sheet trips over.
class TBookmarkEditor : public QWidget {
 public:
  explicit TBookmarkEditor(apptest::TBookmarkWorld& W)
      : Favform(W.Prompter),
        Satelitenform(W.Catalogue.Store, W.Services, nullptr, std::make_unique<apptest::TFakeCountdownTakt>()),
        Panel(W.Catalogue.Store, W.Services, W.Settings, Favform, Satelitenform, {}, this) {
    // The password field takes keys in the edit of an entry with user and password.
    Panel.findChild<QAction*>("NeueInternetadresse1")->trigger();
    Panel.findChild<QCheckBox*>("CheckBox2")->click();
  }
  Tfavform Favform;
  TSatelitenform Satelitenform;
  TBookmarkPanel Panel;
};

class PasswordFieldTest : public ::testing::Test {
 protected:
  void TearDown() override { qApp->setStyleSheet(FBefore); }

  const QString FBefore = qApp->styleSheet();
  apptest::TBookmarkWorld W;
};

TEST_F(PasswordFieldTest, EveryCharacterShowsAsAStarWhateverTheStyleSheet) {
  const struct {
    const char* Form;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::vector<const char*> Fields;
  } forms[] = {
      {"new catalogue", [] { return std::make_unique<Tpwform>(); }, {"Edit1", "Edit2"}},
      {"opening question", [] { return std::make_unique<TZDXPassDialog>(); }, {"Pass"}},
      {"bookmark editor", [this] { return std::make_unique<TBookmarkEditor>(W); }, {"Edit8"}},
  };
  const struct {
    const char* Before;  // the application's sheet when the form is made
    const char* After;   // the sheet set afterwards, if any
  } sheets[] = {{"", nullptr}, {"QWidget { color: black; }", nullptr}, {"", "QLineEdit { color: blue; }"}};
  for (const auto& form : forms) {
    for (const auto& sheet : sheets) {
      SCOPED_TRACE(std::string(form.Form) + ", \"" + sheet.Before + "\" then " + (sheet.After ? sheet.After : "-"));
      qApp->setStyleSheet(sheet.Before);
      const std::unique_ptr<QWidget> widget = form.Make();
      if (sheet.After != nullptr) qApp->setStyleSheet(sheet.After);
      for (const char* name : form.Fields) {
        auto* field = widget->findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        QTest::keyClicks(field, "geheim");
        EXPECT_EQ(field->text().toStdString(), "geheim") << name;
        EXPECT_EQ(field->displayText().toStdString(), "******") << name;
      }
    }
  }
}

}  // namespace
