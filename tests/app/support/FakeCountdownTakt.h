// A countdown tick that the test gives by hand.
#pragma once

#include <functional>
#include <utility>

#include "app/core/CountdownTakt.h"

namespace apptest {

class TFakeCountdownTakt final : public ICountdownTakt {
 public:
  void SetOnTick(std::function<void()> OnTick) override { on_tick_ = std::move(OnTick); }
  void Start() override { active_ = true; }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }

  // One tick, as the timer gives it while it runs; answers whether it ticked.
  bool Tick() {
    if (!active_) return false;
    on_tick_();
    return true;
  }

 private:
  std::function<void()> on_tick_;
  bool active_ = false;
};

}  // namespace apptest
