// vantorel-demo-game: a stand-in for the game, so that the client's whole road (download,
// install, launch, LAN port, forwarding) runs on a machine without Minecraft.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "core/lang/ProgramInfo.h"
#include "demo-game/DemoGame.h"
#include "demo-game/DemoGameWindow.h"
#include "demo-game/DemoOptions.h"
#include "demo-game/HeadlessDriver.h"

int main(int argc, char** argv) {
  // The usage is a Qt text; answered before any application object exists.
  const QByteArray usage =
      (DemoOptions::usage() +
       QStringLiteral("A stand-in for the game: opens a LAN world the way the game does, so that "
                      "Vantorel's\nwhole road runs without Minecraft.\n"
                      "  -h, --help     show this text and exit\n"
                      "  --version      show the version and exit\n"))
          .toLocal8Bit();
  int answered = 0;
  if (gt::core::ProgramInfo::answer(argc, argv, "vantorel-demo-game", usage.constData(), &answered))
    return answered;
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  arguments << DemoOptions::fromEnvironment(qgetenv(DemoOptions::ENVIRONMENT));
  DemoOptions options;
  QString error;
  if (!DemoOptions::parse(arguments, &options, &error)) {
    std::fprintf(stderr, "vantorel-demo-game: %s\n%s", error.toLocal8Bit().constData(),
                 DemoOptions::usage().toLocal8Bit().constData());
    return 2;
  }
  if (options.headless) {
    QCoreApplication app(argc, argv);
    DemoGame game(options.nick);
    HeadlessDriver driver(&game, options.commandsFile, options.eventsFile);
    QObject::connect(&driver, &HeadlessDriver::finished, &app, &QCoreApplication::quit);
    driver.start();
    return app.exec();
  }
  QApplication app(argc, argv);
  DemoGameWindow window(options.nick);
  window.show();
  return app.exec();
}
