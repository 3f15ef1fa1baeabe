// The program's own icon: drawn at every size, shown by the about box, and, once
// the program made it the application's icon, by the main window and the
// three-way question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>

#include "QtTestSupport.h"
#include "app/core/Prompter.h"
#include "app/ui/About.h"
#include "app/ui/ProgramIcon.h"
#include "app/ui/QtPrompter.h"
#include "platform/ui/MessageDialog.h"

namespace {

// The pixels of Icon at Size, as the screen would get them.
QImage At(const QIcon& Icon, int Size) { return Icon.pixmap(Size, Size).toImage().convertToFormat(QImage::Format_ARGB32); }

// The application's icon goes back to none after each test.
class ProgramIconTest : public ::testing::Test {
 protected:
  void TearDown() override { QApplication::setWindowIcon(QIcon()); }
};

// Every size a desktop asks for is drawn for itself (not scaled from another), with
// clear corners, the paper in the middle and the orange ribbon at the top.
TEST_F(ProgramIconTest, DrawnAtEverySize) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = At(icon, size);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size - 1, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size * 3 / 4, size * 7 / 8)), 255);
    const QColor ribbon = image.pixelColor(size * 112 / 256, size * 40 / 256);
    EXPECT_GT(ribbon.red(), 200);
    EXPECT_LT(ribbon.blue(), 120);
  }
}

TEST_F(ProgramIconTest, AboutBoxShowsIt) {
  TAboutBox about;
  const QLabel* shown = about.findChild<QLabel*>("ProgramIcon");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), At(ProgramIcon(), 48));
}

TEST_F(ProgramIconTest, TheApplicationAndItsQuestionShowIt) {
  UseProgramIcon();
  const QImage expected = At(ProgramIcon(), 32);
  EXPECT_EQ(At(QApplication::windowIcon(), 32), expected);
  QMainWindow window;
  EXPECT_EQ(At(window.windowIcon(), 32), expected);

  TQtPrompter prompter;
  TMyDLGRequest request;
  request.Caption = "\"Dokumente.zdx\"   neu erstellen / Pfad angeben";
  request.Text = "Die Datenbank wurde nicht gefunden, bitte eine Option auswählen!";
  request.Buttons = {"  neue DB erstellen  ", "  DB-Pfad angeben  ", "  Abbrechen  "};
  request.EscBtn = 2;
  bool checked = false;
  apptest::TModalAnswerer answerer([&](QWidget& Dialog) {
    const QLabel* image = Dialog.findChild<QLabel*>("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), expected);
    checked = true;
    QTest::keyClick(Dialog.focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(prompter.MyDLG(request), 2);
  EXPECT_TRUE(checked);
}

}  // namespace
