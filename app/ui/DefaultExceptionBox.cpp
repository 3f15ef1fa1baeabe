/*
 * Passes each uncaught exception to the access UI's handler, with no owner window.
 */
#include "app/ui/DefaultExceptionBox.h"

#include "engine/access/base/ZDXAccessUI.h"
#include "platform/ui/GuardedApplication.h"

void UseDefaultExceptionBox(TGuardedApplication& Application) {
  Application.OnException = [](std::exception_ptr E) { ZDXAccessUI().HandleException(E, nullptr); };
}
