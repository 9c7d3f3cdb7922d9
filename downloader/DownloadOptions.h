#pragma once

#include <QString>
#include <QStringList>

// The command line of the download helper:
//   Downloader -caption="..." -url="..." -save-file="..." -auto-close="true|false"
// The caller's quotes are removed by the command-line splitting, so each argument arrives as
// "-name=value" and the value is taken exactly as it is. Unknown arguments are ignored, as the
// caller may add options later; any option (known or not) given twice refuses the command line.
struct DownloadOptions {
  QString caption;
  QString url;
  QString saveFile;
  bool autoClose = false;

  // Reads the options from the arguments (without the program name). Returns false with a
  // message in `error` when an option is given twice, the URL or the save file is missing or
  // the URL is not http(s).
  static bool parse(const QStringList& args, DownloadOptions& out, QString& error);
};
