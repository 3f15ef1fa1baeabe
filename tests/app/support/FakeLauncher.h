// A launcher that starts nothing: it records each call and answers Starts.
#pragma once

#include <string>
#include <vector>

#include "app/core/Launcher.h"

namespace apptest {

enum class TLaunch { Document, Program, Browser, WebAddress };

struct TLaunchCall {
  TLaunch Kind;
  std::string Target;  // the document, program, browser executable or address
  std::vector<std::string> Arguments;
  bool operator==(const TLaunchCall&) const = default;
};

class TFakeLauncher final : public ILauncher {
 public:
  bool OpenDocument(const std::string& Path) override {
    return Record({TLaunch::Document, Path, {}});
  }
  bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) override {
    return Record({TLaunch::Program, Program, Arguments});
  }
  bool StartBrowser(const std::string& Executable, const std::string& Address) override {
    return Record({TLaunch::Browser, Executable, {Address}});
  }
  bool OpenWebAddress(const std::string& Address) override {
    return Record({TLaunch::WebAddress, Address, {}});
  }

  std::vector<TLaunchCall> Calls;
  bool Starts = true;  // the answer of every call

 private:
  bool Record(TLaunchCall Call) {
    Calls.push_back(std::move(Call));
    return Starts;
  }
};

}  // namespace apptest
