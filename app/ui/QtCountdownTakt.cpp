/*
 * Connects the timer's timeout to whatever tick callback is set, if any.
 */
#include "app/ui/QtCountdownTakt.h"

TQtCountdownTakt::TQtCountdownTakt(int IntervalMs) {
  FTimer.setInterval(IntervalMs);
  QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
    if (FOnTick) FOnTick();
  });
}
