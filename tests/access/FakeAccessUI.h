// A scripted stand-in for the access UI: answers come from queues the test fills,
// and every call is logged ("password", "confirm: <text>", "inform: <text>", ...).
// An unscripted question is answered as the silent default does (Cancel / No).
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/base/ZDXAccessUI.h"
#include "platform/rtl/Exception.h"

namespace accesstest {

class TFakeAccessUI : public IZDXAccessUI {
 public:
  // Each entry answers one password dialog: a text is typed and OK pressed, or
  // (nullopt) Cancel pressed.
  std::deque<std::optional<std::string>> Passwords;
  std::deque<bool> Confirms;
  std::vector<std::string> Log;
  std::vector<std::string> HandledMessages;
  // "Abort" is pressed on the wait form at this progress step (0: never).
  int AbortAtProgress = 0;
  int ProgressSteps = 0;

  bool AskPassword(const std::string& Name, std::string& Password) override {
    Log.push_back("password" + (Name.empty() ? std::string() : ": " + Name));
    if (Passwords.empty()) return false;
    std::optional<std::string> answer = Passwords.front();
    Passwords.pop_front();
    if (!answer) return false;
    Password = *answer;
    return true;
  }
  bool Confirm(const std::string& Text) override {
    Log.push_back("confirm: " + Text);
    if (Confirms.empty()) return false;
    const bool answer = Confirms.front();
    Confirms.pop_front();
    return answer;
  }
  void Inform(const std::string& Text) override { Log.push_back("inform: " + Text); }
  void Warn(const std::string& Text) override { Log.push_back("warn: " + Text); }
  void ShowError(const std::string& Text) override { Log.push_back("error: " + Text); }
  std::unique_ptr<IZDXWaitForm> NewWaitForm() override {
    Log.push_back("wait form");
    return std::make_unique<TWaitForm>(*this);
  }
  void ProcessMessages() override { Log.push_back("messages"); }
  void HandleException(std::exception_ptr E, const rtl::TComponent*) noexcept override {
    try {
      std::rethrow_exception(E);
    } catch (const rtl::Exception& e) {
      HandledMessages.push_back(e.Message());
    } catch (...) {
      HandledMessages.push_back("?");
    }
  }

 private:
  class TWaitForm : public IZDXWaitForm {
   public:
    explicit TWaitForm(TFakeAccessUI& UI) : FUI(UI) {}
    void Show(const std::string& Text) override { FUI.Log.push_back("wait: " + Text); }
    void ShowNow() override { FUI.Log.push_back("wait shown"); }
    void SetProgress(int PercentDone) override {
      FUI.Log.push_back("progress " + std::to_string(PercentDone));
      ++FUI.ProgressSteps;
    }
    bool Terminated() const override { return FUI.AbortAtProgress > 0 && FUI.ProgressSteps >= FUI.AbortAtProgress; }
    void Close() override { FUI.Log.push_back("wait closed"); }

   private:
    TFakeAccessUI& FUI;
  };
};

}  // namespace accesstest
