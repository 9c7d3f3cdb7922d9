// Vantorel: the desktop client.
#include <QApplication>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/CrashHandler.h"
#include "core/lang/ProgramInfo.h"
#include "ui/ClientProgram.h"
#include "ui/ProgramStart.h"
#include "ui/Theme.h"
#include "webtask/api/Client.h"

namespace {

const char kUsage[] =
    "Usage: vantorel [-minimize]\n"
    "The Vantorel desktop client: log in to a Vantorel service, browse its hall of rooms, create\n"
    "or join one and play a Minecraft LAN world with the others over the internet.\n"
    "\n"
    "Options:\n"
    "  -minimize      accepted; start-up is the same\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Files (an installed copy; a portable copy keeps the game beside the program):\n"
    "  $XDG_DATA_HOME/Vantorel/properties.cfg   settings: service addresses, account\n"
    "  $XDG_DATA_HOME/Vantorel/.minecraft       game folder, downloaded versions and maps\n"
    "  $XDG_STATE_HOME/Vantorel/assert.log      crash reports\n"
    "  $XDG_CACHE_HOME/Vantorel                 picture cache\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (gt::core::ProgramInfo::answer(argc, argv, "vantorel", kUsage, &answered)) return answered;
  gt::core::CrashHandler::install();
  const gt::core::ApplicationFolders folders = gt::core::ApplicationFolders::forThisProgram();
  folders.useForCrashLog();
  const gt::core::String dataDirectory = webtask::Client::defaultDataDirectory();
  const ProgramStart::Arguments arguments = ProgramStart::parseArguments(argc, argv);
  (void)arguments;  // "-minimize" is read but does not change start-up

  // The window class and the desktop entry's name, so that docks match windows to the menu entry.
  QApplication::setApplicationName(QStringLiteral("Vantorel"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vantorel.Vantorel"));
  QApplication application(argc, argv);
  installTheme(application);
  // The data folder's lock is held for the whole run, never deleted: see InstanceGuard.
  return ClientProgram::run(application, dataDirectory, folders);
}
