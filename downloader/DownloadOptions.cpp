#include "downloader/DownloadOptions.h"

#include <QUrl>

bool DownloadOptions::parse(const QStringList& args, DownloadOptions& out, QString& error) {
  out = DownloadOptions();
  for (const QString& arg : args) {
    auto take = [&arg](const char* name, QString& value) {
      const QString prefix = QString::fromLatin1(name);
      if (!arg.startsWith(prefix)) return false;
      value = arg.mid(prefix.length());
      // A value may still carry its quotes when the helper is started without a shell-like split.
      if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
      return true;
    };
    QString autoClose;
    if (take("-caption=", out.caption) || take("-url=", out.url) ||
        take("-save-file=", out.saveFile))
      continue;
    if (take("-auto-close=", autoClose)) out.autoClose = autoClose.toLower() == u"true";
  }
  if (out.url.isEmpty()) {
    error = QStringLiteral("缺少下载地址 (-url=)");
    return false;
  }
  if (out.saveFile.isEmpty()) {
    error = QStringLiteral("缺少保存文件 (-save-file=)");
    return false;
  }
  const QUrl url(out.url);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
    error = QStringLiteral("无效的下载地址: ") + out.url;
    return false;
  }
  return true;
}
