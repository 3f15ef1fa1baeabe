// The wait form: its controls, the timer that shows it only for an operation not
// yet half-way, the program's windows disabled while it shows, "Abort" and
// "Background Mode"; and the form under real rebuilds of a database. The form's
// delay is shortened or lengthened per test, so nothing depends on how fast the
// machine runs.
#include "app/ui/ZDXDlgWait.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "QtTestSupport.h"
#include "access/DatabaseTestSupport.h"
#include "app/ui/AppAccessUI.h"
#include <QMainWindow>
#include "engine/access/base/ZDXAccessUI.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/access/base/ZDXAdvFieldDefs.h"
#include "engine/access/base/ZDXAdvIndexDefs.h"
#include "engine/access/session/ZDXSessions.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/foundation/ZDXExcept.h"
#include "platform/data/DBTypes.h"
#include "platform/data/Field.h"

namespace {

using apptest::WaitUntil;

QTimer& TimerOf(TfrmWait& Form) { return *Form.findChild<QTimer*>("ShowTimer"); }

// The timer has fired (or was stopped) and its events are delivered.
void LetTimerRun(TfrmWait& Form) {
  ASSERT_TRUE(WaitUntil([&] { return !TimerOf(Form).isActive(); }));
  QTest::qWait(1);
}

TEST(WaitForm, Controls) {
  TfrmWait form;
  EXPECT_EQ(form.objectName(), "frmWait");
  EXPECT_EQ(form.windowTitle(), "Please Wait...");
  EXPECT_EQ(form.size(), QSize(312, 118));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
  auto* lMessage = form.findChild<QLabel*>("lMessage");
  ASSERT_NE(lMessage, nullptr);
  EXPECT_EQ(lMessage->text(), "Wait...");
  EXPECT_TRUE(lMessage->wordWrap());
  EXPECT_EQ(lMessage->height(), 49);
  auto* pb = form.findChild<QProgressBar*>("pb");
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->minimum(), 0);
  EXPECT_EQ(pb->maximum(), 100);
  const std::pair<const char*, const char*> buttons[] = {{"btnCancel", "Abort"}, {"btnBgMode", "Background Mode"}};
  for (const auto& [name, text] : buttons) {
    auto* button = form.findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), text);
  }
  EXPECT_TRUE(form.findChild<QPushButton*>("btnCancel")->isDefault());
  QTimer& timer = TimerOf(form);
  EXPECT_EQ(timer.interval(), 500);
  EXPECT_FALSE(timer.isActive());

  form.Show("Compacting Database...");
  EXPECT_EQ(lMessage->text(), "Compacting Database...");
  EXPECT_TRUE(timer.isActive());
  EXPECT_FALSE(form.isVisible());
  form.Close();
  EXPECT_FALSE(timer.isActive());
}

// When the timer fires, the form shows only while the progress is 50 or less.
TEST(WaitForm, TimerShowsItOnlyBeforeHalfWay) {
  const std::pair<int, bool> cases[] = {{0, true}, {50, true}, {51, false}, {100, false}};
  for (const auto& [progress, shown] : cases) {
    SCOPED_TRACE(progress);
    TfrmWait form(1);
    form.Show("Compacting Database...");
    form.SetProgress(progress);
    LetTimerRun(form);
    EXPECT_EQ(form.isVisible(), shown);
    EXPECT_EQ(form.IsShown(), shown);
    form.Close();
    EXPECT_FALSE(form.isVisible());
  }
}

// An operation that ends before the delay never shows the form, not even later.
TEST(WaitForm, ClosedBeforeTheDelayNeverShows) {
  TfrmWait form(20);
  form.Show("Repairing Database...");
  form.SetProgress(100);
  form.Close();
  QTest::qWait(60);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.IsClosed());
  form.ShowNow();  // a closed form stays closed
  EXPECT_FALSE(form.isVisible());
}

// While shown, every other window of the program is disabled; after, those it
// disabled are enabled again and one disabled before stays so.
TEST(WaitForm, OtherWindowsDisabledWhileShown) {
  auto main = std::make_unique<QMainWindow>();
  main->show();
  QWidget disabledBefore;
  disabledBefore.setEnabled(false);
  disabledBefore.show();
  {
    TfrmWait form;
    form.Show("Compacting Database...");
    EXPECT_TRUE(main->isEnabled());  // armed only
    form.ShowNow();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(main->isEnabled());
    form.Close();
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(disabledBefore.isEnabled());
    // Shown again and destroyed without Close: the windows come back all the same.
    form.Show("Again");
    form.ShowNow();
    EXPECT_FALSE(main->isEnabled());
  }
  EXPECT_TRUE(main->isEnabled());
}

// "Abort" and Escape set Terminated; the form stays until the operation closes
// it, also when the window system asks to close it. Show starts afresh.
TEST(WaitForm, AbortSetsTerminated) {
  const std::pair<const char*, std::function<void(TfrmWait&)>> cases[] = {
      {"Abort", [](TfrmWait& f) { QTest::mouseClick(f.findChild<QPushButton*>("btnCancel"), Qt::LeftButton); }},
      {"Escape", [](TfrmWait& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"window close", [](TfrmWait& f) { f.close(); }},
  };
  for (const auto& [name, press] : cases) {
    SCOPED_TRACE(name);
    TfrmWait form;
    form.Show("Compacting Database...");
    form.ShowNow();
    EXPECT_FALSE(form.Terminated());
    press(form);
    EXPECT_TRUE(form.Terminated());
    EXPECT_TRUE(form.isVisible());
    form.Show("Compacting Database...");
    EXPECT_FALSE(form.Terminated());
    form.Close();
  }
}

// "Background Mode" hides the form and minimises the program; restoring a window
// of the program arms the form again, and its timer shows it. Close gives the
// program back its windows, also from the background.
TEST(WaitForm, BackgroundMode) {
  auto main = std::make_unique<QMainWindow>();
  main->show();
  TfrmWait form(1);
  form.Show("Changing Database Settings...");
  form.SetProgress(30);
  form.ShowNow();
  QTest::mouseClick(form.findChild<QPushButton*>("btnBgMode"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.InBackground());
  EXPECT_TRUE(main->isMinimized());
  EXPECT_TRUE(main->isEnabled());
  form.ShowNow();  // a repair's progress step does not pull it out of the background
  EXPECT_FALSE(form.isVisible());

  main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
  ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); }));
  EXPECT_FALSE(form.InBackground());
  EXPECT_EQ(form.findChild<QLabel*>("lMessage")->text(), "Changing Database Settings...");
  EXPECT_FALSE(main->isEnabled());

  QTest::mouseClick(form.findChild<QPushButton*>("btnBgMode"), Qt::LeftButton);
  EXPECT_TRUE(main->isMinimized());
  form.Close();
  EXPECT_FALSE(main->isMinimized());
  EXPECT_TRUE(main->isEnabled());
  EXPECT_FALSE(form.isVisible());
}

// --- the form under real rebuilds

std::string ReadBytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's access UI with the wait form's delay set by the test and a hook
// at each of the rebuild's message steps.
class TTestAccessUI : public TAppAccessUI {
 public:
  int ShowDelay = TfrmWait::ShowDelayMs;
  // Called at each step after the messages were processed, with the form.
  std::function<void(TfrmWait&)> OnStep;
  // Whether a step processes messages (False: the operation keeps them waiting).
  std::function<bool(TfrmWait&)> Deliver = [](TfrmWait&) { return true; };
  QPointer<TfrmWait> Form;  // the last form made, until the rebuild destroys it
  int Steps = 0, StepsShown = 0;

  std::unique_ptr<IZDXWaitForm> NewWaitForm() override {
    auto form = std::make_unique<TfrmWait>(ShowDelay);
    Form = form.get();
    return form;
  }
  void ProcessMessages() override {
    if (Form && !Deliver(*Form)) return;
    TAppAccessUI::ProcessMessages();
    if (!Form) return;
    ++Steps;
    if (Form->isVisible()) ++StepsShown;
    if (OnStep) OnStep(*Form);
  }
};

class WaitFormRebuildTest : public accesstest::DatabaseFolderTest {
 protected:
  void SetUp() override {
    DatabaseFolderTest::SetUp();
    scope_ = std::make_unique<TZDXScopedAccessUI>(ui_);
    main_ = std::make_unique<QMainWindow>();
    main_->show();
    MakeFixture();
    before_ = ReadBytes(Path("w.zdx"));
    db_ = MakeDatabase("DB", Path("w.zdx"));
  }
  void TearDown() override {
    db_.reset();
    scope_.reset();
    ZDXDefaultSession()->DropConnections();
    DatabaseFolderTest::TearDown();
  }

  // Two tables of 40 records each, so a rebuild takes many progress steps.
  void MakeFixture() {
    CreateFile("w.zdx");
    auto db = MakeDatabase("Fixture", Path("w.zdx"));
    db->SetSilentMode(true);
    db->Open();
    for (const char* name : {"ITEMS", "OTHER"}) {
      TZDXTable t;
      t.SetDatabaseName("Fixture");
      t.SetTableName(name);
      t.AdvFieldDefs().Add("ID", aftAutoInc, 0, true);
      t.AdvFieldDefs().Add("NAME", aftString, 20, false);
      t.AdvIndexDefs().Add("PK", "ID", data::ixPrimary | data::ixUnique);
      t.CreateTable();
      t.Open();
      db->StartTransaction();
      for (int i = 1; i <= 40; ++i) {
        t.Append();
        t.FieldByName("NAME").SetAsString(std::string(name) + std::to_string(i));
        t.Post();
      }
      db->Commit(true);
    }
  }

  void ExpectDatabaseKept() {
    EXPECT_EQ(ReadBytes(Path("w.zdx")), before_);
    for (const char* left : {"w.zdx.tmp", "w.zdx.bak"}) {
      EXPECT_FALSE(std::filesystem::exists(Path(left))) << left;
    }
  }

  TTestAccessUI ui_;
  std::unique_ptr<TZDXScopedAccessUI> scope_;
  std::unique_ptr<QMainWindow> main_;
  std::unique_ptr<TZDXDatabase> db_;
  std::string before_;
};

// A compact that ends before the form's delay shows no form.
TEST_F(WaitFormRebuildTest, QuickCompactShowsNoForm) {
  ui_.ShowDelay = 600000;
  EXPECT_TRUE(db_->CompactDatabase());
  EXPECT_GT(ui_.Steps, 2);
  EXPECT_EQ(ui_.StepsShown, 0);
  EXPECT_TRUE(ui_.Form.isNull());  // destroyed by the rebuild
  EXPECT_TRUE(main_->isEnabled());
}

// The timer fires while the compact is past half-way: no form.
TEST_F(WaitFormRebuildTest, CompactPastHalfWayShowsNoForm) {
  ui_.ShowDelay = 1;
  // The messages wait until the compact is past half-way, as in a busy start.
  ui_.Deliver = [](TfrmWait& f) { return f.findChild<QProgressBar*>("pb")->value() > 50; };
  ui_.OnStep = [](TfrmWait& f) { LetTimerRun(f); };
  EXPECT_TRUE(db_->CompactDatabase());
  EXPECT_GT(ui_.Steps, 0);
  EXPECT_EQ(ui_.StepsShown, 0);
}

// A slow compact: the timer shows the form while the compact is before
// half-way; the program's window is disabled while it shows and enabled after.
TEST_F(WaitFormRebuildTest, SlowCompactShowsTheForm) {
  ui_.ShowDelay = 1;
  int disabledWhileShown = 0;
  ui_.OnStep = [&](TfrmWait& f) {
    if (ui_.Steps == 1) LetTimerRun(f);
    if (f.isVisible() && !main_->isEnabled()) ++disabledWhileShown;
  };
  EXPECT_TRUE(db_->CompactDatabase());
  EXPECT_GT(ui_.StepsShown, 0);
  EXPECT_EQ(disabledWhileShown, ui_.StepsShown);
  EXPECT_TRUE(ui_.Form.isNull());
  EXPECT_TRUE(main_->isEnabled());
}

// A repair shows its form at once, whatever the delay.
TEST_F(WaitFormRebuildTest, RepairShowsAtOnce) {
  ui_.ShowDelay = 600000;
  EXPECT_EQ(db_->RepairDatabase(), "");
  EXPECT_EQ(ui_.StepsShown, ui_.Steps);
  EXPECT_GT(ui_.Steps, 2);
  EXPECT_TRUE(main_->isEnabled());
}

// "Abort" pressed on the shown form stops the compact (30456) and the repair (a
// log); either keeps the database as it was.
TEST_F(WaitFormRebuildTest, AbortStopsTheRebuildAndKeepsTheDatabase) {
  ui_.ShowDelay = 1;
  ui_.OnStep = [&](TfrmWait& f) {
    if (ui_.Steps == 1) LetTimerRun(f);
    if (ui_.Steps == 3) {
      ASSERT_TRUE(f.isVisible());
      QTest::mouseClick(f.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    }
  };
  try {
    db_->CompactDatabase();
    ADD_FAILURE() << "no error";
  } catch (const EZDXException& e) {
    EXPECT_EQ(e.NativeError, 30456);
    EXPECT_NE(e.Message().find("Terminated by User."), std::string::npos) << e.Message();
  }
  ExpectDatabaseKept();
  EXPECT_TRUE(main_->isEnabled());

  ui_.Steps = 0;
  const std::string log = db_->RepairDatabase();
  EXPECT_NE(log.find("Terminated by User."), std::string::npos) << log;
  ExpectDatabaseKept();
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_TRUE(ui_.Form.isNull());
}

}  // namespace
