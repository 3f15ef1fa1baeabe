/*
 * Makes an empty 900 by 600 main window named Form1, owned by the caller.
 */
#include "app/ui/StartWindow.h"

std::unique_ptr<QMainWindow> CreateStartWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setObjectName("Form1");
  window->setWindowTitle("Papyrant");
  window->resize(900, 600);
  return window;
}
