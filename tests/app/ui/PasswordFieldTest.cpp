// The password fields of the program's forms, offscreen: each typed character
// shows as "*" under Qt's plain look, under a design set before the form was
// made, and after a change of design.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "platform/ui/StyleManager.h"

namespace {

class PasswordFieldTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TStyleManager::Instance().SetStyle(FBefore.isEmpty() ? QString(TStyleManager::DefaultStyleName) : FBefore);
  }

  const QString FBefore = TStyleManager::Instance().ActiveStyleName();
  apptest::TBookmarkWorld W;
  Tfavform Favform{W.Prompter};
  TSatelitenform Satelitenform{W.Catalogue.Store, W.Services, nullptr,
                               std::make_unique<apptest::TFakeCountdownTakt>()};
};

TEST_F(PasswordFieldTest, EveryCharacterShowsAsAStarWhateverTheDesign) {
  const struct {
    const char* Form;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::vector<const char*> Fields;
  } forms[] = {
      {"new catalogue", [] { return std::make_unique<Tpwform>(); }, {"Edit1", "Edit2"}},
      {"opening question", [] { return std::make_unique<TZDXPassDialog>(); }, {"Pass"}},
      {"bookmark editor",
       [this] {
         return std::make_unique<TBookmarkPanel>(W.Catalogue.Store, W.Services, W.Settings, Favform, Satelitenform);
       },
       {"Edit8"}},
  };
  const struct {
    const char* Before;  // the design when the form is made
    const char* After;   // the design chosen afterwards, if any
  } designs[] = {{"Windows", nullptr}, {"Auric", nullptr}, {"Windows", "Carbon"}, {"Auric", "Windows"}};
  for (const auto& form : forms) {
    for (const auto& design : designs) {
      SCOPED_TRACE(std::string(form.Form) + ", " + design.Before + " then " + (design.After ? design.After : "-"));
      ASSERT_TRUE(TStyleManager::Instance().SetStyle(design.Before));
      const std::unique_ptr<QWidget> widget = form.Make();
      if (design.After != nullptr) {
        ASSERT_TRUE(TStyleManager::Instance().SetStyle(design.After));
      }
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
