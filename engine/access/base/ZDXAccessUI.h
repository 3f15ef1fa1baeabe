// The access UI seam: everything the database access components would show in a
// window goes through one small interface, so the engine never includes a window
// library. The engine's default is silent (no window: questions are answered No
// or Cancel, notices and errors go nowhere); the program installs its Qt
// implementation at start-up, tests a scripted fake.
//
// Installing an implementation also makes it the application's exception handler
// of the platform (rtl::ApplicationHandleException), so errors that datasets and
// BLOB streams cannot raise reach the same place.
//
// Thread safety: install while no other thread uses the components (at start-up,
// or in a test's set-up). The calls themselves come from the thread that uses the
// component, often while the process-wide session lock is held: an implementation
// must not wait for another thread that takes that lock.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace rtl {
class TComponent;
}

// The wait form of a long operation (a database rebuild). Show arms it; it
// becomes visible after half a second unless the operation has passed half-way by
// then, or at once after ShowNow. It offers "Abort" (Terminated) and "Background
// Mode" (the program is minimised and the form comes back when it is restored);
// while it is visible the program's other windows take no input.
class IZDXWaitForm {
 public:
  virtual ~IZDXWaitForm() = default;
  // Caption "Please Wait..."; Text is the message; progress 0, not terminated.
  virtual void Show(const std::string& Text) = 0;
  // Makes the armed form visible now.
  virtual void ShowNow() = 0;
  // PercentDone from 0 to 100.
  virtual void SetProgress(int PercentDone) = 0;
  // The user pressed "Abort".
  virtual bool Terminated() const = 0;
  // Hides the form for good and gives the program its windows back.
  virtual void Close() = 0;
};

class IZDXAccessUI {
 public:
  virtual ~IZDXAccessUI() = default;

  // The password dialog "Database authentication" with Name above the field. True
  // with OK: Password then holds what was typed (the field starts empty).
  virtual bool AskPassword(const std::string& Name, std::string& Password) = 0;
  // A confirmation box with Yes and No; True for Yes.
  virtual bool Confirm(const std::string& Text) = 0;
  // An information box with OK.
  virtual void Inform(const std::string& Text) = 0;
  // A warning box with OK (the log of a repair).
  virtual void Warn(const std::string& Text) = 0;
  // An error box with OK.
  virtual void ShowError(const std::string& Text) = 0;
  // A new wait form, not yet shown.
  virtual std::unique_ptr<IZDXWaitForm> NewWaitForm() = 0;
  // Lets the windows repaint and take input (the wait form's buttons).
  virtual void ProcessMessages() = 0;
  // The application's exception handler: shows an error that could not be raised
  // to a caller. Sender is the component that caught it, nullptr when none. Must
  // not raise.
  virtual void HandleException(std::exception_ptr E, const rtl::TComponent* Sender) noexcept = 0;
};

// The implementation in force: the installed one, else the silent default.
IZDXAccessUI& ZDXAccessUI();
// The silent default itself (for an implementation that cannot show a window in
// some thread and answers as the default does there).
IZDXAccessUI& ZDXSilentAccessUI();
// Installs UI (not owned; it must outlive its installation) or, with nullptr, the
// silent default again; answers the one installed before (nullptr: the default).
IZDXAccessUI* ZDXSetAccessUI(IZDXAccessUI* UI);

// Installs UI for the lifetime of this object and then puts back the one before.
class TZDXScopedAccessUI {
 public:
  explicit TZDXScopedAccessUI(IZDXAccessUI& UI) : FPrevious(ZDXSetAccessUI(&UI)) {}
  ~TZDXScopedAccessUI() { ZDXSetAccessUI(FPrevious); }
  TZDXScopedAccessUI(const TZDXScopedAccessUI&) = delete;
  TZDXScopedAccessUI& operator=(const TZDXScopedAccessUI&) = delete;

 private:
  IZDXAccessUI* FPrevious;
};
