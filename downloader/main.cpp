// Downloader: fetches one URL into a file with a small progress window.
#include <QApplication>
#include <QMessageBox>

#include "core/lang/CrashHandler.h"
#include "downloader/DownloaderWindow.h"

int main(int argc, char** argv) {
  gt::core::CrashHandler::install();
  QApplication app(argc, argv);
  DownloadOptions options;
  QString error;
  if (!DownloadOptions::parse(app.arguments().mid(1), options, error)) {
    QMessageBox::warning(nullptr, QStringLiteral("下载"), error);
    return 3;
  }
  DownloaderWindow window(options);
  window.show();
  window.start();
  app.setQuitOnLastWindowClosed(true);
  app.exec();
  return window.exitStatus();
}
