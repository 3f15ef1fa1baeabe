/*
 * Checks that the start window, once shown, is titled Papyrant.
 */
#include "app/ui/StartWindow.h"

#include <gtest/gtest.h>

TEST(StartWindow, IsTitledPapyrant) {
  auto window = CreateStartWindow();
  window->show();
  EXPECT_EQ(window->windowTitle().toStdString(), "Papyrant");
}
