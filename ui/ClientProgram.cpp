#include "ui/ClientProgram.h"

#include <QWidget>
#include <cstdio>

#include "core/io/FileSystem.h"
#include "ui/InstanceGuard.h"
#include "ui/MainWindow.h"
#include "ui/text/QtText.h"

namespace ClientProgram {

int run(QApplication& application, const gt::core::String& dataDirectory,
        const gt::core::String& applicationDirectory) {
  return run(application, dataDirectory,
             gt::core::ApplicationFolders::portable(applicationDirectory));
}

int run(QApplication& application, const gt::core::String& dataDirectory,
        const gt::core::ApplicationFolders& folders) {
  gt::core::FileSystem::makeDirectories(dataDirectory);
  InstanceGuard guard(toQString(dataDirectory));
  if (!guard.acquire()) {
    std::fprintf(stderr, "Vantorel 已在运行（数据目录 %s），已切换到正在运行的窗口。\n",
                 dataDirectory.toStdString().c_str());
    return EXIT_ALREADY_RUNNING;
  }
  MainWindow window(dataDirectory, folders);
  // Queued: the login dialog's own loop has ended by the time the program's loop is told.
  QObject::connect(&window, &MainWindow::loginAbandoned, &application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QObject::connect(&guard, &InstanceGuard::activationRequested, &window, [&window]() {
    // While the login dialog is up it is the client's only window.
    QWidget* front = QApplication::activeModalWidget();
    if (!front) front = &window;
    if (front->isMinimized()) front->showNormal();
    front->raise();
    front->activateWindow();
  });
  return application.exec();
}

}  // namespace ClientProgram
