// The program's outside world in one place: every effect that leaves the
// process (a box, a started program, the date, the program folder, the
// clipboard, file work) goes through one of these seams. Core classes and forms
// take this struct; the program fills it with the real implementations, a test
// with fakes. It holds references only: whoever makes it keeps the seams alive
// for as long as it is used.
#pragma once

#include "app/core/AppClock.h"
#include "app/core/AppPaths.h"
#include "app/core/Clipboard.h"
#include "app/core/FileOperations.h"
#include "app/core/Launcher.h"
#include "app/core/Prompter.h"

struct TAppServices {
  IAppPaths& Paths;
  IPrompter& Prompter;
  ILauncher& Launcher;
  IAppClock& Clock;
  IClipboard& Clipboard;
  IFileOperations& Files;
};
