#pragma once
// The addresses of the service's web pages and of the upgrade tree, built from the session's
// configuration, and the one way a page reaches the system's browser. Any thread for the
// addresses; user-interface thread for the browser.

#include <QString>

#include "core/lang/String.h"
#include "net/http/URL.h"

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
// Gives the address, as UTF-8 encoded text, to the system's browser.
void openInBrowser(const gt::net::URL& url);
void openInBrowser(const QString& encodedUrl);

}  // namespace servicepages
