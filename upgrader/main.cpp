// Upgrader: brings a folder up to date from a download server's file list, silently
// ("-action=check", answering through the exit code) or with the wizard window.
#include <QApplication>
#include <cstdio>

#include "core/lang/CrashHandler.h"
#include "core/lang/Environment.h"
#include "upgrader/logic/SilentCheck.h"
#include "upgrader/wizard/MainWindow.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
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
