// The program's countdown tick: a QTimer of the GUI thread.
#pragma once

#include <QTimer>
#include <functional>
#include <utility>

#include "app/core/CountdownTakt.h"

// A repeating timer; each tick calls the SetOnTick callback, or does nothing while none is set.
class TQtCountdownTakt final : public ICountdownTakt {
 public:
  explicit TQtCountdownTakt(int IntervalMs = 1000);

  void SetOnTick(std::function<void()> OnTick) override { FOnTick = std::move(OnTick); }
  void Start() override { FTimer.start(); }
  void Stop() override { FTimer.stop(); }
  bool Active() const override { return FTimer.isActive(); }

 private:
  std::function<void()> FOnTick;
  // Declared last, so it is destroyed before FOnTick, which its tick reads.
  QTimer FTimer;
};
