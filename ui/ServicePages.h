#pragma once
// The addresses of the service's web pages and of the upgrade tree, built from the session's
// configuration, and the one way a page reaches the system's browser. Any thread for the
// addresses; user-interface thread for the browser.

#include <QString>
#include <QUrl>
#include <functional>

#include "core/lang/String.h"
#include "net/http/URL.h"

class ClientSession;

namespace webtask {
class Client;
}

namespace servicepages {

// The site's page "/entry?target=" + target ("home", "bbs", "help", "buy", "forgot", "reg",
// "publish_map").
gt::net::URL sitePage(const webtask::Client& client, const gt::core::String& target);
// The download server's upgrade base: "/upgrade/".
gt::net::URL upgradeBase(const webtask::Client& client);
// "client_v" + the client's version: the "ref" that pages opened from the client carry.
gt::core::String clientRef();
// True when url has the scheme, host and port of the service's configured web site: only
// those pages may carry the session.
bool isSitePage(const webtask::Client& client, const gt::net::URL& url);
// Gives the address, as UTF-8 encoded text, to the system's browser. Every address the program
// opens goes through here: only absolute http and https addresses with a host are handed over;
// anything else (file:, javascript:, a bare path, ...) is refused with a log line. True when
// the address was handed over.
bool openInBrowser(const gt::net::URL& url);
bool openInBrowser(const QString& encodedUrl);
bool openInBrowser(const QUrl& url);
// Opens a page in the browser: a page of the service's own site with "ref", "user" and
// "session_id" of session set in its query, any other http(s) address as it is; anything else
// is refused.
void openWithSession(const ClientSession& session, const gt::net::URL& url);
// Tests replace the system's browser here (an empty function restores it).
void setBrowserForTesting(std::function<void(const QUrl&)> browser);

}  // namespace servicepages
