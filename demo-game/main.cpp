// vantorel-demo-game: a stand-in for the game, so that the client's whole road (download,
// install, launch, LAN port, forwarding) runs on a machine without Minecraft.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoGameWindow.h"
#include "demo-game/DemoOptions.h"
#include "demo-game/HeadlessDriver.h"

int main(int argc, char** argv) {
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
