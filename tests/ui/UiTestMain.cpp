// The main of every window test: one QApplication with the program's look for all cases.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Theme.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  installTheme(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
