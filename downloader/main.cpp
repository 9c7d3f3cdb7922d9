// Downloader: fetches one URL into a file with a small progress window.
#include <QApplication>
#include <QMessageBox>

#include "core/lang/ApplicationFolders.h"
#include "core/lang/CrashHandler.h"
#include "core/lang/ProgramInfo.h"
#include "downloader/DownloaderWindow.h"

namespace {

// Handed to ProgramInfo::answer together with the program name. The exit codes it lists match
// exitStatus() and the bad-options return below.
const char kUsage[] =
    "Usage: Downloader -url=URL -save-file=FILE [-caption=TEXT] [-auto-close=true|false]\n"
    "Fetches one http(s) URL into FILE with a small progress window; nothing is left under\n"
    "FILE's name when the download fails. Started by the Vantorel client.\n"
    "\n"
    "Exit status: 0 downloaded, 1 failed, 2 cancelled, 3 bad options.\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  // When answer reports that it handled the arguments, the process exits with the status it wrote,
  // before any application object exists.
  if (gt::core::ProgramInfo::answer(argc, argv, "Downloader", kUsage, &answered)) return answered;
  // The crash handler and its log folder are set up before QApplication is built.
  gt::core::CrashHandler::install();
  gt::core::ApplicationFolders::forThisProgram().useForCrashLog();
  QApplication app(argc, argv);
  DownloadOptions options;
  QString error;
  // The program name is dropped before parsing. A refused command line is reported in a warning
  // box and exits with 3.
  if (!DownloadOptions::parse(app.arguments().mid(1), options, error)) {
    QMessageBox::warning(nullptr, QStringLiteral("下载"), error);
    return 3;
  }
  DownloaderWindow window(options);
  window.show();
  window.start();
  app.setQuitOnLastWindowClosed(true);
  app.exec();
  // The exit status is read from the job's outcome after the event loop ends.
  return window.exitStatus();
}
