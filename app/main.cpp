// The program's main block: starts the application and shows its main window.
#include <QApplication>

#include "app/StartWindow.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  auto window = CreateStartWindow();
  window->show();
  return application.exec();
}
