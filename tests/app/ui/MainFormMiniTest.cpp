// "Klein" in the main window, offscreen on the sample catalogue: the mini
// window stands in for the hidden main window, its search drives the main
// search, its favourites toggle narrows the main listing, and " Groß" brings the
// main window back with the search emptied; "Programmstart im Minifenster"
// opens it at start.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "MainWindowWorld.h"
#include "QtTestSupport.h"
#include "app/ui/DocumentListGridModel.h"
#include "app/ui/DocumentListPanel.h"

namespace {

using Names = std::vector<std::string>;

class MainFormMiniTest : public ::testing::Test, protected apptest::TWorld {
 protected:
  void Start() {
    SampleCatalogue();
    Write("Optionen", "mitinternetstarten", "0");
    Form().show();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Prompter.Done(); }));
  }
  QWidget* Mini() { return apptest::WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }) ? QApplication::activeModalWidget() : nullptr; }
  Names Listed(QTableView& Grid) {
    Names out;
    QAbstractItemModel* m = Grid.model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 4).data().toString().toStdString());
    return out;
  }
  Names MainListed() { return Listed(*Form().DocumentListPanel().findChild<QTableView*>("XDBGrid2")); }
};

TEST_F(MainFormMiniTest, KleinStandsInForTheMainWindowUntilGross) {
  Start();
  const QPoint place = Form().pos();
  QTimer::singleShot(0, [&] {
    QWidget* mini = Mini();
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->objectName(), "Miniform");
    EXPECT_FALSE(Form().isVisible());
    auto* grid = mini->findChild<QTableView*>("XDBGrid1");
    EXPECT_EQ(Listed(*grid).size(), 6u);
    auto* edit = mini->findChild<QLineEdit*>("Edit1");
    QTest::keyClicks(edit, "rechnung W");
    auto* mainSearch = Form().DocumentListPanel().findChild<QLineEdit*>("Edit2");
    EXPECT_EQ(edit->text(), "Rechnung W");
    EXPECT_EQ(mainSearch->text(), "Rechnung W");
    EXPECT_TRUE(apptest::WaitUntil([&] { return Listed(*grid) == Names{"Rechnung Wasser.pdf"}; }));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::mouseClick(mini->findChild<QPushButton*>("SpeedButton3"), Qt::LeftButton);
    EXPECT_TRUE(apptest::WaitUntil([&] { return Listed(*grid) == Names{"Brief_2024.txt", "Rechnung Wasser.pdf"}; }))
        << Listed(*grid).size();
    QTest::mouseClick(mini->findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  QTest::mouseClick(Form().findChild<QPushButton*>("Button15"), Qt::LeftButton);
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(Form().pos(), place);
  EXPECT_TRUE(Form().DocumentListPanel().findChild<QLineEdit*>("Edit2")->text().isEmpty());
  // Back in the main window its own category chooses again, not the mini toggle.
  EXPECT_TRUE(apptest::WaitUntil([&] { return MainListed().size() == 6u; })) << MainListed().size();
}

TEST_F(MainFormMiniTest, TheStartOpensTheMiniWindowWhenAsked) {
  Write("Optionen", "ministart", "1");
  bool shown = false;
  apptest::TModalAnswerer answer([&](QWidget& Window) {
    shown = Window.objectName() == "Miniform" && !Form().isVisible();
    QTest::mouseClick(Window.findChild<QPushButton*>("Button2"), Qt::LeftButton);
  });
  Start();
  EXPECT_TRUE(apptest::WaitUntil([&] { return answer.Seen == 1 && Form().isVisible(); }));
  EXPECT_TRUE(shown);
}

}  // namespace
