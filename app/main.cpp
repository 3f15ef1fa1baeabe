// The program's main block: starts the application, installs its windows for the
// database components' questions and wait form, and shows its main window.
#include <QApplication>

#include "app/ui/AppAccessUI.h"
#include "app/ui/StartWindow.h"
#include "engine/access/ZDXAccessUI.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  TAppAccessUI accessUI;
  TZDXScopedAccessUI installed(accessUI);
  auto window = CreateStartWindow();
  window->show();
  return application.exec();
}
