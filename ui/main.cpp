// Vantorel: the desktop client.
#include <QApplication>

#include "core/io/FileSystem.h"
#include "core/lang/CrashHandler.h"
#include "core/lang/Environment.h"
#include "ui/MainWindow.h"
#include "ui/ProgramStart.h"
#include "ui/Theme.h"
#include "webtask/api/Client.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
  const gt::core::String dataDirectory = webtask::Client::defaultDataDirectory();
  const gt::core::String lockFile = ProgramStart::lockFile(dataDirectory);
  gt::core::FileSystem::makeDirectories(dataDirectory);
  gt::core::FileSystem::deleteFile(lockFile);
  const ProgramStart::Arguments arguments = ProgramStart::parseArguments(argc, argv);
  (void)arguments;  // "-minimize" is read but does not change start-up

  QApplication application(argc, argv);
  installTheme(application);
  int result;
  {
    MainWindow window(dataDirectory, gt::core::Environment::getProgramDirectory());
    result = application.exec();
  }
  gt::core::FileSystem::deleteFile(lockFile);
  return result;
}
