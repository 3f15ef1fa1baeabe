// The program's access UI: message boxes with their captions, icons and buttons,
// the password dialog, and the exception handler. Every box is answered by a
// scripted click, so no test waits for a person.
#include "app/ui/AppAccessUI.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "QtTestSupport.h"
#include "access/DataSetSupport.h"
#include "access/DatabaseTestSupport.h"
#include "engine/access/session/ZDXSessions.h"
#include "app/ui/ZDXDlgWait.h"
#include "app/ui/ZDXPasswordDialog.h"
#include "engine/foundation/ZDXExcept.h"
#include "platform/rtl/Exception.h"

namespace {

using apptest::TModalAnswerer;

struct TBoxSeen {
  std::string Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
};

// Answers the next message box by clicking Button, noting what it showed.
TModalAnswerer ClickInBox(QMessageBox::StandardButton Button, TBoxSeen& Seen) {
  return TModalAnswerer([Button, &Seen](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    ASSERT_NE(box, nullptr);
    Seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(), box->standardButtons()};
    box->button(Button)->click();
  });
}

TEST(AppAccessUI, MessageBoxes) {
  TAppAccessUI ui;
  using B = QMessageBox;
  struct Case {
    std::function<bool()> Call;  // the answer of the box (True for the boxes with OK only)
    B::StandardButton Click;
    TBoxSeen Expected;
    bool Answer;
  };
  const Case cases[] = {
      {[&] { return ui.Confirm("Repair it?"); }, B::Yes, {"Confirm", "Repair it?", B::Question, B::Yes | B::No}, true},
      {[&] { return ui.Confirm("Repair it?"); }, B::No, {"Confirm", "Repair it?", B::Question, B::Yes | B::No}, false},
      {[&] { return ui.Inform("Old format"), true; }, B::Ok, {"Information", "Old format", B::Information, B::Ok}, true},
      {[&] { return ui.Warn("Table 'A': lost"), true; }, B::Ok, {"Warning", "Table 'A': lost", B::Warning, B::Ok}, true},
      {[&] { return ui.ShowError("Gescheitert äöü"), true; },
       B::Ok,
       {"Error", "Gescheitert äöü", B::Critical, B::Ok},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected.Caption + ": " + c.Expected.Text);
    TBoxSeen seen;
    TModalAnswerer answerer = ClickInBox(c.Click, seen);
    EXPECT_EQ(c.Call(), c.Answer);
    EXPECT_EQ(answerer.Seen, 1);
    EXPECT_EQ(seen.Caption, c.Expected.Caption);
    EXPECT_EQ(seen.Text, c.Expected.Text);
    EXPECT_EQ(seen.Icon, c.Expected.Icon);
    EXPECT_EQ(seen.Buttons, c.Expected.Buttons);
  }
}

// The exception handler shows the error's message; the silent EAbort shows none.
TEST(AppAccessUI, HandleExceptionShowsTheMessage) {
  TAppAccessUI ui;
  struct Case {
    std::exception_ptr E;
    const char* Shown;  // nullptr: no box
  };
  const Case cases[] = {
      {std::make_exception_ptr(EZDXException(20199, "Problem occured")), "Problem occured - Native error: 20199"},
      {std::make_exception_ptr(std::runtime_error("plain")), "plain"},
      {std::make_exception_ptr(42), "Unknown error"},
      {std::make_exception_ptr(rtl::EAbort()), nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown ? c.Shown : "(none)");
    TBoxSeen seen;
    TModalAnswerer answerer = ClickInBox(QMessageBox::Ok, seen);
    ui.HandleException(c.E, nullptr);
    QTest::qWait(20);  // a box opened by mistake would be answered and counted here
    EXPECT_EQ(answerer.Seen, c.Shown ? 1 : 0);
    if (c.Shown) {
      EXPECT_EQ(seen.Caption, "Error");
      EXPECT_EQ(seen.Text, c.Shown);
    }
  }
}

// "Database authentication": the typed password with OK; Cancel leaves Password
// as it was. The field starts empty each time.
TEST(AppAccessUI, PasswordDialog) {
  TAppAccessUI ui;
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::string caption, name, label, startText;
    bool masked = false;
    TModalAnswerer answerer([&](QWidget& w) {
      caption = w.windowTitle().toStdString();
      name = w.findChild<QLabel*>("lbName")->text().toStdString();
      label = w.findChild<QLabel*>("Label1")->text().toStdString();
      auto* pass = w.findChild<QLineEdit*>("Pass");
      startText = pass->text().toStdString();
      masked = pass->echoMode() == QLineEdit::Password;
      QTest::keyClicks(pass, "geheim");
      EXPECT_EQ(w.findChild<QPushButton*>("cbOk")->text(), "OK");
      EXPECT_EQ(w.findChild<QPushButton*>("cbCancel")->text(), "Cancel");
      w.findChild<QPushButton*>(ok ? "cbOk" : "cbCancel")->click();
    });
    std::string password = "before";
    EXPECT_EQ(ui.AskPassword("CATALOG", password), ok);
    EXPECT_EQ(answerer.Seen, 1);
    EXPECT_EQ(caption, "Database authentication");
    EXPECT_EQ(name, "CATALOG");
    EXPECT_EQ(label, "Password:");
    EXPECT_EQ(startText, "");
    EXPECT_TRUE(masked);
    EXPECT_EQ(password, ok ? "geheim" : "before");
  }
}

// The field shows "*" for each character, also under an application style
// sheet as every design sets one; taking the password empties it, and undo does
// not bring it back.
TEST(AppAccessUI, PasswordDialogKeepsNoPasswordAfterReading) {
  const QString before = qApp->styleSheet();
  for (const char* sheet : {"", "QWidget { color: black; }"}) {
    SCOPED_TRACE(sheet);
    qApp->setStyleSheet(sheet);
    TZDXPassDialog dialog;
    auto* pass = dialog.findChild<QLineEdit*>("Pass");
    ASSERT_NE(pass, nullptr);
    QTest::keyClicks(pass, "geheim");
    EXPECT_EQ(pass->displayText(), "******");
    EXPECT_EQ(dialog.TakePassword(), "geheim");
    EXPECT_EQ(pass->text(), "");
    pass->undo();
    EXPECT_EQ(pass->text(), "");
    EXPECT_EQ(dialog.TakePassword(), "");
  }
  qApp->setStyleSheet(before);
}

TEST(AppAccessUI, NewWaitFormIsTheQtForm) {
  TAppAccessUI ui;
  std::unique_ptr<IZDXWaitForm> form = ui.NewWaitForm();
  auto* qt = dynamic_cast<TfrmWait*>(form.get());
  ASSERT_NE(qt, nullptr);
  EXPECT_FALSE(qt->isVisible());
}

// A database opened with a wrong password asks through the dialog: OK with the
// right one opens it, Cancel gives the engine's error.
class AppAccessUIDatabaseTest : public accesstest::DatabaseFolderTest {};

TEST_F(AppAccessUIDatabaseTest, WrongPasswordAsksTheDialog) {
  TAppAccessUI ui;
  TZDXScopedAccessUI installed(ui);
  CreateFile("p.zdx", "geheim");
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TModalAnswerer answerer([ok](QWidget& w) {
      ASSERT_EQ(w.windowTitle(), "Database authentication");
      QTest::keyClicks(w.findChild<QLineEdit*>("Pass"), "geheim");
      w.findChild<QPushButton*>(ok ? "cbOk" : "cbCancel")->click();
    });
    auto db = MakeDatabase("P", Path("p.zdx"));
    db->SetPassword("falsch");
    if (ok) {
      db->Open();
      EXPECT_TRUE(db->Connected());
      db->Close();
    } else {
      EXPECT_EQ(dst::NativeError([&] { db->Open(); }), 30445);
    }
    EXPECT_EQ(answerer.Seen, 1);
  }
  ZDXDefaultSession()->DropConnections();
}

// Outside the GUI thread no window can exist: the silent answers, no box, and a
// wait form that is not a window.
TEST(AppAccessUI, OtherThreadsGetTheSilentAnswers) {
  TAppAccessUI ui;
  TBoxSeen seen;
  TModalAnswerer answerer = ClickInBox(QMessageBox::Yes, seen);
  bool confirmed = true, asked = true, waitIsWindow = true;
  std::thread other([&] {
    confirmed = ui.Confirm("Repair it?");
    std::string password;
    asked = ui.AskPassword("", password);
    ui.Inform("x");
    ui.Warn("x");
    ui.ShowError("x");
    ui.HandleException(std::make_exception_ptr(std::runtime_error("x")), nullptr);
    std::unique_ptr<IZDXWaitForm> form = ui.NewWaitForm();
    waitIsWindow = dynamic_cast<TfrmWait*>(form.get()) != nullptr;
    form->Show("Compacting Database...");
    form->ShowNow();
    form->Close();
    ui.ProcessMessages();
  });
  other.join();
  QTest::qWait(20);
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(waitIsWindow);
  EXPECT_EQ(answerer.Seen, 0);
}

}  // namespace
