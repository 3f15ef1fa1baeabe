// The access UI seam: the silent default and the installed implementation as the
// application's exception handler.
#include "engine/access/base/ZDXAccessUI.h"

#include <gtest/gtest.h>

#include "FakeAccessUI.h"
#include "platform/rtl/ApplicationException.h"

namespace {

// The default UI answers every question with false, leaves AskPassword's output untouched and
// still hands out a wait form that is never terminated.
TEST(AccessUI, SilentDefaultShowsNothingAndRefusesQuestions) {
  IZDXAccessUI& ui = ZDXAccessUI();
  std::string password = "unchanged";
  EXPECT_FALSE(ui.AskPassword("Name", password));
  EXPECT_EQ(password, "unchanged");
  EXPECT_FALSE(ui.Confirm("Repair?"));
  ui.Inform("x");
  ui.Warn("x");
  ui.ShowError("x");
  ui.ProcessMessages();
  ui.HandleException(std::make_exception_ptr(rtl::Exception("dropped")), nullptr);
  auto form = ui.NewWaitForm();
  ASSERT_NE(form, nullptr);
  form->Show("Repairing Database...");
  form->SetProgress(50);
  EXPECT_FALSE(form->Terminated());
  form->Close();
}

// Installing is scoped: while the guard lives, the application's exception handler reaches the
// fake with the exception's message, and after it ends a later exception no longer does.
TEST(AccessUI, InstalledImplementationHandlesTheApplicationsExceptions) {
  accesstest::TFakeAccessUI fake;
  {
    TZDXScopedAccessUI installed(fake);
    EXPECT_EQ(&ZDXAccessUI(), &fake);
    rtl::ApplicationHandleException(std::make_exception_ptr(rtl::Exception("lost value")));
    EXPECT_EQ(fake.HandledMessages, (std::vector<std::string>{"lost value"}));
  }
  // The count staying at one shows the second exception went to the UI that was back in place.
  EXPECT_NE(&ZDXAccessUI(), &fake);
  rtl::ApplicationHandleException(std::make_exception_ptr(rtl::Exception("after")));
  EXPECT_EQ(fake.HandledMessages.size(), 1u);
}

}  // namespace
