// The program's main block: the application with its default exception box, the
// access UI's windows, the style "Auric", and the main window.
#include "app/ui/AppAccessUI.h"
#include "app/ui/DefaultExceptionBox.h"
#include "app/ui/StartWindow.h"
#include "engine/access/ZDXAccessUI.h"
#include "platform/ui/GuardedApplication.h"
#include "platform/ui/StyleManager.h"

int main(int argc, char** argv) {
  TGuardedApplication application(argc, argv);
  TAppAccessUI accessUI;
  TZDXScopedAccessUI installed(accessUI);
  UseDefaultExceptionBox(application);
  TStyleManager::Instance().SetStyle(TStyleManager::DefaultStyleName);
  auto window = CreateStartWindow();
  window->show();
  return application.exec();
}
