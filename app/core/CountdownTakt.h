// The tick of a countdown on the GUI thread, one a second in the program (the
// credentials window's). The program's ticks come from a Qt timer; tests tick
// by hand, so a forty-second countdown runs without waiting.
#pragma once

#include <functional>

class ICountdownTakt {
 public:
  virtual ~ICountdownTakt() = default;

  // What each tick runs; set once by the owner before the first Start.
  virtual void SetOnTick(std::function<void()> OnTick) = 0;
  // Starts the ticks anew: the next one comes a whole period from now.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};
