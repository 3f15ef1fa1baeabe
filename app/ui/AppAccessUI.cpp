#include "app/ui/AppAccessUI.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <exception>

#include "app/ui/ZDXDlgWait.h"
#include "app/ui/ZDXPasswordDialog.h"
#include "platform/rtl/Exception.h"

namespace {

// Qt's windows exist only in the thread of the QApplication. A component used
// elsewhere (or before the application exists) gets the silent default's answers
// (No or Cancel, no notice, a wait form that shows nothing): a window made there
// would abort the program.
bool InGuiThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

QMessageBox::StandardButton Box(QMessageBox::Icon Icon, const char* Caption, const std::string& Text,
                                QMessageBox::StandardButtons Buttons) {
  QMessageBox box(Icon, Caption, QString::fromStdString(Text), Buttons, QApplication::activeWindow());
  box.setObjectName("MessageBox");
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The text of E's error box; empty for the silent EAbort, which shows none.
std::string MessageOf(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const rtl::EAbort&) {
    return "";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

bool TAppAccessUI::AskPassword(const std::string& Name, std::string& Password) {
  if (!InGuiThread()) return ZDXSilentAccessUI().AskPassword(Name, Password);
  return ShowPasswordDialog(Name, Password);
}

bool TAppAccessUI::Confirm(const std::string& Text) {
  if (!InGuiThread()) return ZDXSilentAccessUI().Confirm(Text);
  return Box(QMessageBox::Question, "Confirm", Text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TAppAccessUI::Inform(const std::string& Text) {
  if (!InGuiThread()) return ZDXSilentAccessUI().Inform(Text);
  Box(QMessageBox::Information, "Information", Text, QMessageBox::Ok);
}

void TAppAccessUI::Warn(const std::string& Text) {
  if (!InGuiThread()) return ZDXSilentAccessUI().Warn(Text);
  Box(QMessageBox::Warning, "Warning", Text, QMessageBox::Ok);
}

void TAppAccessUI::ShowError(const std::string& Text) {
  if (!InGuiThread()) return ZDXSilentAccessUI().ShowError(Text);
  Box(QMessageBox::Critical, "Error", Text, QMessageBox::Ok);
}

std::unique_ptr<IZDXWaitForm> TAppAccessUI::NewWaitForm() {
  if (!InGuiThread()) return ZDXSilentAccessUI().NewWaitForm();
  return std::make_unique<TfrmWait>();
}

void TAppAccessUI::ProcessMessages() {
  if (InGuiThread()) QCoreApplication::processEvents();
}

void TAppAccessUI::HandleException(std::exception_ptr E, const rtl::TComponent*) noexcept {
  if (!E || !InGuiThread()) return;
  try {
    const std::string text = MessageOf(E);
    if (!text.empty()) ShowError(text);
  } catch (...) {
    // The handler of last resort must not raise; the error is lost with the box.
  }
}
