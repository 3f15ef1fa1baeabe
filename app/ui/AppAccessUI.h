// The program's access UI: the database components' questions, notices, errors,
// password dialog and wait form as Qt windows. main installs one for the
// program's lifetime (TZDXScopedAccessUI). Every call comes from the GUI thread.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "engine/access/base/ZDXAccessUI.h"

class TAppAccessUI : public IZDXAccessUI {
 public:
  bool AskPassword(const std::string& Name, std::string& Password) override;
  bool Confirm(const std::string& Text) override;
  void Inform(const std::string& Text) override;
  void Warn(const std::string& Text) override;
  void ShowError(const std::string& Text) override;
  std::unique_ptr<IZDXWaitForm> NewWaitForm() override;
  void ProcessMessages() override;
  void HandleException(std::exception_ptr E, const rtl::TComponent* Sender) noexcept override;
};
