// Program and home folder fixed by the test, normally a TTempFolder.
#pragma once

#include <string>

#include "app/core/AppPaths.h"

namespace apptest {

class TFakeAppPaths final : public IAppPaths {
 public:
  explicit TFakeAppPaths(std::string ProgramFolder, std::string HomeFolder = "/home/tester")
      : program_(std::move(ProgramFolder)), home_(std::move(HomeFolder)) {}
  std::string ProgramFolder() const override { return program_; }
  std::string HomeFolder() const override { return home_; }

 private:
  std::string program_;
  std::string home_;
};

}  // namespace apptest
