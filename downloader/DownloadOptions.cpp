/*
 * Reads the helper's "-name=value" arguments into a DownloadOptions, then checks that a URL and a
 * save file were given and that the URL is http or https. `out` is reset first, so after a refusal
 * it holds only what was read before it.
 */
#include "downloader/DownloadOptions.h"

#include <QUrl>

bool DownloadOptions::parse(const QStringList& args, DownloadOptions& out, QString& error) {
  out = DownloadOptions();
  QStringList seen;
  for (const QString& arg : args) {
    // Each value is taken exactly as it arrived; an option given twice refuses the whole line,
    // so no later copy can replace a value.
    const QString key = arg.section(u'=', 0, 0);
    // The key is the text before the first '=' (the whole argument when it has none), so "-url=a"
    // followed by "-url=b" is refused.
    if (seen.contains(key)) {
      error = QStringLiteral("参数重复: ") + key;
      return false;
    }
    seen.append(key);
    // The prefix includes the '=', so an argument such as "-urlx=..." matches no option.
    auto take = [&arg](const char* name, QString& value) {
      const QString prefix = QString::fromLatin1(name);
      if (!arg.startsWith(prefix)) return false;
      value = arg.mid(prefix.length());
      return true;
    };
    QString autoClose;
    if (take("-caption=", out.caption) || take("-url=", out.url) ||
        take("-save-file=", out.saveFile))
      continue;
    // Only "true", in any letter case, turns auto-close on; any other value, including an empty
    // one, leaves it false.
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
