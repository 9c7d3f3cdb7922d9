// Upgrader: brings a folder up to date from a download server's file list, silently
// ("-action=check", answering through the exit code) or with the wizard window.
#include <QApplication>
#include <cstdio>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/CrashHandler.h"
#include "core/lang/Environment.h"
#include "core/lang/ProgramInfo.h"
#include "upgrader/logic/SilentCheck.h"
#include "upgrader/wizard/MainWindow.h"

namespace {

const char kUsage[] =
    "Usage: Upgrader -upgrade-url=URL [-dir=FOLDER] [-action=check] [-caption=TEXT]\n"
    "                [-manu-url=URL] [-run-before-install=SCRIPT] [-run-after-install=SCRIPT]\n"
    "                [-run-skip=SCRIPT]\n"
    "Brings FOLDER (default: the Upgrader's own folder) up to date from the file list below URL,\n"
    "with a wizard window. Started by the Vantorel client; not meant to be run by hand.\n"
    "\n"
    "  -action=check   no window: exit 102 when the folder needs an upgrade, 0 when it is\n"
    "                  up to date\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (gt::core::ProgramInfo::answer(argc, argv, "Upgrader", kUsage, &answered)) return answered;
  gt::core::CrashHandler::install();
  gt::core::ApplicationFolders::forThisProgram().useForCrashLog();
  gt::core::Strings args;
  for (int i = 1; i < argc; ++i) args.append(gt::core::String::fromUtf8(argv[i]));
  const webtask::UpgradeSettings settings =
      webtask::UpgradeSettings::parse(args, gt::core::Environment::getProgramDirectory());
  // A refused command line opens no window and runs nothing: the caller may have asked for the
  // silent check.
  if (!settings.error.isEmpty()) {
    std::fprintf(stderr, "Upgrader: %s\n", settings.error.toStdString().c_str());
    return webtask::SilentCheck::FAILED;
  }
  if (settings.action == u"check") return webtask::SilentCheck::run(settings);

  QApplication app(argc, argv);
  MainWindow window(settings);
  window.show();
  return app.exec();
}
