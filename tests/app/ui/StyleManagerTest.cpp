// The visual styles: every name of the program is available, names are found
// without regard to case, an unknown name keeps the style and reports it.
#include "platform/ui/StyleManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <memory>
#include <string>

#include "QtTestSupport.h"
#include "app/ui/PasswordField.h"

namespace {

using apptest::TModalAnswerer;

// Puts the program's default style back after each test.
class StyleManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TStyleManager::Instance().OnError = nullptr;
    TStyleManager::Instance().SetStyle(TStyleManager::DefaultStyleName);
  }
  TStyleManager& styles_ = TStyleManager::Instance();
};

TEST_F(StyleManagerTest, NamesAndCase) {
  const QStringList names = styles_.StyleNames();
  EXPECT_EQ(names.size(), 23);
  for (const char* name : {"Amakrits",
                           "Amethyst Kamri",
                           "Aqua Graphite",
                           "Aqua Light Slate",
                           "Auric",
                           "Carbon",
                           "Charcoal Dark Slate",
                           "Cobalt XEMedia",
                           "Cyan Dusk",
                           "Cyan Night",
                           "Emerald Light Slate",
                           "Golden Graphite",
                           "Iceberg Classico",
                           "Lavender Classico",
                           "Luna",
                           "Obsidian",
                           "Ruby Graphite",
                           "Sapphire Kamri",
                           "Silver",
                           "Slate Classico",
                           "Smokey Quartz Kamri",
                           "Turquoise Gray",
                           "Windows"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  QStringList sorted = names;
  sorted.sort(Qt::CaseInsensitive);
  EXPECT_EQ(names, sorted);

  const std::pair<const char*, const char*> cases[] = {{"auric", "Auric"},
                                                       {"CARBON", "Carbon"},
                                                       {"cObAlT xemedia", "Cobalt XEMedia"},
                                                       {"windows", "Windows"}};
  for (const auto& [given, active] : cases) {
    SCOPED_TRACE(given);
    EXPECT_TRUE(styles_.SetStyle(given));
    EXPECT_EQ(styles_.ActiveStyleName(), active);
  }
}

// Each style gives the application its own palette; "Windows" is Fusion's own.
TEST_F(StyleManagerTest, StylesChangeThePalette) {
  ASSERT_TRUE(styles_.SetStyle("Luna"));
  const QColor luna = QApplication::palette().color(QPalette::Window);
  ASSERT_TRUE(styles_.SetStyle("Obsidian"));
  EXPECT_NE(QApplication::palette().color(QPalette::Window), luna);
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  ASSERT_TRUE(styles_.SetStyle("Windows"));
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window),
            fusion->standardPalette().color(QPalette::Window));
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// An unknown name (also a near one) leaves the style and its palette as they
// were and shows the error box.
TEST_F(StyleManagerTest, UnknownNameKeepsTheStyle) {
  ASSERT_TRUE(styles_.SetStyle("Carbon"));
  const QColor before = QApplication::palette().color(QPalette::Window);
  for (const char* name : {"Glacier", "Carbon ", ""}) {
    SCOPED_TRACE(name);
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    TModalAnswerer answerer([&](QWidget& w) {
      auto* box = qobject_cast<QMessageBox*>(&w);
      ASSERT_NE(box, nullptr);
      text = box->text().toStdString();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(styles_.SetStyle(name));
    EXPECT_EQ(answerer.Seen, 1);
    EXPECT_EQ(text, std::string("Stil '") + name + "' nicht gefunden");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(styles_.ActiveStyleName(), "Carbon");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);
  }
  // A handler of the program's own takes the report in place of the box.
  QString reported;
  styles_.OnError = [&](const QString& message) { reported = message; };
  EXPECT_FALSE(styles_.SetStyle("Glacier"));
  EXPECT_EQ(reported, "Stil 'Glacier' nicht gefunden");
}

// A window with a sheet of its own (a password field) that is made under one
// design, lives through a change of design and goes afterwards leaves the next
// change of design sound, whichever designs the changes go between.
TEST_F(StyleManagerTest, WindowGoneAfterAChangeOfDesign) {
  const char* designs[][3] = {{"Luna", "Carbon", "Obsidian"},
                              {"Luna", "Windows", "Carbon"},
                              {"Windows", "Luna", "Windows"},
                              {"Windows", "Windows", "Auric"}};
  for (const auto& design : designs) {
    SCOPED_TRACE(std::string(design[0]) + " " + design[1] + " " + design[2]);
    ASSERT_TRUE(styles_.SetStyle(design[0]));
    {
      QWidget window;
      auto* field = new QLineEdit(&window);
      ShowAsStars(*field);
      auto* panel = new QWidget(&window);
      panel->setStyleSheet("background-color: #c8661e;");
      window.show();
      QTest::keyClicks(field, "geheim");
      ASSERT_TRUE(styles_.SetStyle(design[1]));
      QTest::keyClicks(field, "x");
      EXPECT_EQ(field->displayText().toStdString(), "*******");
    }
    ASSERT_TRUE(styles_.SetStyle(design[2]));
    QWidget after;
    auto* field = new QLineEdit(&after);
    ShowAsStars(*field);
    after.show();
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(field->displayText().toStdString(), "**");
  }
}

}  // namespace
