// A calendar fixed at 15.03.2024 10:30 unless the test sets another moment.
#pragma once

#include "app/core/AppClock.h"

namespace apptest {

class TFakeAppClock final : public IAppClock {
 public:
  TFakeAppClock()
      : now_(rtl::ComposeDateTime(rtl::EncodeDate(2024, 3, 15), rtl::EncodeTime(10, 30, 0, 0))) {}
  rtl::TDateTime Now() const override { return now_; }
  void Set(rtl::TDateTime Now) { now_ = Now; }

 private:
  rtl::TDateTime now_;
};

}  // namespace apptest
