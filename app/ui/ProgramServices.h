// The program's real outside world: the Qt prompter, launcher and clipboard, the
// system clock, the program folder and the file operations, owned together and
// handed out as the TAppServices the core classes and forms take. main makes one
// after the application object and keeps it until the end.
#pragma once

#include "app/core/AppClock.h"
#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/FileOperations.h"
#include "app/ui/QtClipboard.h"
#include "app/ui/QtLauncher.h"
#include "app/ui/QtPrompter.h"

class TProgramServices {
 public:
  TProgramServices() = default;
  TProgramServices(const TProgramServices&) = delete;
  TProgramServices& operator=(const TProgramServices&) = delete;

  // Valid while this object lives.
  TAppServices Services() {
    return TAppServices{FPaths, FPrompter, FLauncher, FClock, FClipboard, FFiles};
  }

 private:
  TPosixAppPaths FPaths;
  TQtPrompter FPrompter;
  TQtLauncher FLauncher;
  TSystemAppClock FClock;
  TQtClipboard FClipboard;
  TFileOperations FFiles;
};
