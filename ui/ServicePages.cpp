#include "ui/ServicePages.h"

#include <QDesktopServices>
#include <QUrl>

#include "webtask/api/ApiClient.h"
#include "webtask/api/Client.h"

namespace servicepages {

using gt::core::String;
using gt::net::URL;

URL sitePage(const webtask::Client& client, const String& target) {
  URL url = client.siteAddress();
  url.path = u"/entry";
  url.query = u"target=" + target;
  url.fragment.clear();
  return url;
}

URL upgradeBase(const webtask::Client& client) {
  URL url = client.downloadAddress();
  url.path = u"/upgrade/";
  url.query.clear();
  url.fragment.clear();
  return url;
}

String clientRef() {
  return String(u"client_v") + webtask::ApiClient::CLIENT_VERSION;
}

void openInBrowser(const URL& url) {
  QDesktopServices::openUrl(
      QUrl::fromEncoded(QByteArray::fromStdString(url.toString().toStdString())));
}

void openInBrowser(const QString& encodedUrl) {
  QDesktopServices::openUrl(QUrl::fromEncoded(encodedUrl.toUtf8()));
}

}  // namespace servicepages
