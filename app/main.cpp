// The program: the application with its default exception box, the access UI's
// windows, the real seams, and the main block.
#include "app/ui/AppAccessUI.h"
#include "app/ui/DefaultExceptionBox.h"
#include "app/ui/Papyrant.h"
#include "app/ui/ProgramServices.h"
#include "engine/access/base/ZDXAccessUI.h"
#include "platform/ui/GuardedApplication.h"

int main(int argc, char** argv) {
  TGuardedApplication application(argc, argv);
  TAppAccessUI accessUI;
  TZDXScopedAccessUI installed(accessUI);
  UseDefaultExceptionBox(application);
  TProgramServices program;
  TAppServices services = program.Services();
  return RunPapyrant(services);
}
