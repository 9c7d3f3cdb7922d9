// Vantorel: the desktop client.
#include <QApplication>

#include "core/lang/CrashHandler.h"
#include "core/lang/Environment.h"
#include "ui/ClientProgram.h"
#include "ui/ProgramStart.h"
#include "ui/Theme.h"
#include "webtask/api/Client.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
  const gt::core::String dataDirectory = webtask::Client::defaultDataDirectory();
  const ProgramStart::Arguments arguments = ProgramStart::parseArguments(argc, argv);
  (void)arguments;  // "-minimize" is read but does not change start-up

  QApplication application(argc, argv);
  installTheme(application);
  // The data folder's lock is held for the whole run, never deleted: see InstanceGuard.
  return ClientProgram::run(application, dataDirectory,
                            gt::core::Environment::getProgramDirectory());
}
