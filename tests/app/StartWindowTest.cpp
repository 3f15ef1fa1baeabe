/*
 * Builds the start window under a fresh QApplication and checks that, once shown, its title reads
 * Papyrant.
 */
#include "app/StartWindow.h"

#include <gtest/gtest.h>

#include <QApplication>

TEST(StartWindow, IsTitledPapyrant) {
  int argc = 1;
  char name[] = "tests_app";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto window = CreateStartWindow();
  window->show();
  EXPECT_EQ(window->windowTitle().toStdString(), "Papyrant");
}
