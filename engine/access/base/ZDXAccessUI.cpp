/*
 * Keeps a process-wide pointer to the installed access UI and falls back to a static silent
 * instance when none is set. ZDXSetAccessUI swaps the pointer and, in the same step, sets or
 * clears the platform's application exception handler, so that handler always follows the
 * installation.
 */
#include "engine/access/base/ZDXAccessUI.h"

#include "platform/rtl/ApplicationException.h"

namespace {

// Never shows anything and never reports Abort, so a long operation run under the silent UI goes
// on to its end.
class TSilentWaitForm final : public IZDXWaitForm {
 public:
  void Show(const std::string&) override {}
  void ShowNow() override {}
  void SetProgress(int) override {}
  bool Terminated() const override { return false; }
  void Close() override {}
};

// No window: a password is not given, a question is answered No, notices and
// errors that nobody can see are dropped.
class TSilentAccessUI final : public IZDXAccessUI {
 public:
  bool AskPassword(const std::string&, std::string&) override { return false; }
  bool Confirm(const std::string&) override { return false; }
  void Inform(const std::string&) override {}
  void Warn(const std::string&) override {}
  void ShowError(const std::string&) override {}
  std::unique_ptr<IZDXWaitForm> NewWaitForm() override { return std::make_unique<TSilentWaitForm>(); }
  void ProcessMessages() override {}
  void HandleException(std::exception_ptr, const rtl::TComponent*) noexcept override {}
};

TSilentAccessUI silent;
IZDXAccessUI* installed = nullptr;

}  // namespace

IZDXAccessUI& ZDXAccessUI() { return installed != nullptr ? *installed : silent; }

IZDXAccessUI& ZDXSilentAccessUI() { return silent; }

IZDXAccessUI* ZDXSetAccessUI(IZDXAccessUI* UI) {
  IZDXAccessUI* previous = installed;
  installed = UI;
  if (UI != nullptr) {
    // The handler looks up ZDXAccessUI() at each call instead of capturing UI, so it reaches
    // whatever is installed when the exception arrives.
    rtl::SetApplicationExceptionHandler([](std::exception_ptr E, const rtl::TComponent* Sender) {
      ZDXAccessUI().HandleException(std::move(E), Sender);
    });
  } else {
    rtl::SetApplicationExceptionHandler(nullptr);
  }
  return previous;
}
