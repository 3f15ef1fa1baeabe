// One application object for the whole test program (Qt allows one per process),
// the program's own with its default exception box, made before the first test
// and destroyed after the last. The tests run on the offscreen platform unless the
// environment chose another.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "app/ui/DefaultExceptionBox.h"
#include "platform/ui/GuardedApplication.h"

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<TGuardedApplication>(argc_, argv_);
    UseDefaultExceptionBox(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "tests_app";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<TGuardedApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
