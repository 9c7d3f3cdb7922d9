/*
 * Builds the service's addresses from the client's configured site and download addresses, and
 * sends every browser opening through one checked entry point. openWithSession compares scheme,
 * host and effective port with the configured site to decide whether the session's query fields
 * may be added, then hands the result to openInBrowser. openInBrowser accepts only http(s)
 * addresses with a host. A function-local static lets tests capture addresses instead of starting
 * the browser; it is shared by the whole process.
 */
#include "ui/ServicePages.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

#include "ui/session/ClientSession.h"
#include "webtask/api/ApiClient.h"
#include "webtask/api/Client.h"

namespace servicepages {

using gt::core::String;
using gt::net::URL;

// Replaces the site address's path and query and drops its fragment, so any path configured in the
// site address is not kept.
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

namespace {

std::function<void(const QUrl&)>& testBrowser() {
  static std::function<void(const QUrl&)> browser;
  return browser;
}

QUrl toQUrl(const URL& url) {
  // StrictMode turns malformed encoded text into an invalid QUrl, which the validity checks then
  // refuse.
  return QUrl::fromEncoded(QByteArray::fromStdString(url.toString().toStdString()),
                           QUrl::StrictMode);
}

int portOf(const QUrl& url) {
  return url.port(url.scheme().toLower() == QStringLiteral("https") ? 443 : 80);
}

}  // namespace

bool isSitePage(const webtask::Client& client, const URL& url) {
  const QUrl site = toQUrl(client.siteAddress());
  const QUrl page = toQUrl(url);
  return site.isValid() && page.isValid() && !page.host().isEmpty() &&
         page.scheme().toLower() == site.scheme().toLower() &&
         page.host().toLower() == site.host().toLower() && portOf(page) == portOf(site);
}

bool openInBrowser(const URL& url) {
  return openInBrowser(toQUrl(url));
}

bool openInBrowser(const QString& encodedUrl) {
  return openInBrowser(QUrl::fromEncoded(encodedUrl.toUtf8(), QUrl::StrictMode));
}

bool openInBrowser(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const bool web = scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
  if (!url.isValid() || !web || url.host().isEmpty()) {
    qWarning().noquote() << "Refused to open an address that is not an http(s) page:"
                         << url.toString(QUrl::FullyEncoded).left(200);
    return false;
  }
  if (testBrowser()) {
    testBrowser()(url);
  } else {
    QDesktopServices::openUrl(url);
  }
  return true;
}

void setBrowserForTesting(std::function<void(const QUrl&)> browser) {
  testBrowser() = std::move(browser);
}

void openWithSession(const ClientSession& session, const gt::net::URL& url) {
  // The session and the user's name go to the service's own site only.
  if (!isSitePage(session.client(), url)) {
    openInBrowser(url);
    return;
  }
  gt::net::URL page = url;
  // The page's own query is kept; ref, user and session_id overwrite any fields of the same names.
  gt::core::Dictionary<gt::core::String> query = gt::net::URL::parseQuery(page.query);
  query.set(u"ref", clientRef());
  query.set(u"user", session.currentUser().name);
  query.set(u"session_id", session.sessionId());
  page.query = gt::net::URL::buildQuery(query);
  openInBrowser(page);
}

}  // namespace servicepages
