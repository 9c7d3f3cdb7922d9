#pragma once
// The service's web pages under "/entry?target=...": registration, buying cards with coins, and
// the small home, community, help, password and map-publishing pages, all in Chinese. Owned by
// the ApiServer; loop thread only.

#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/http/HttpRequest.h"
#include "server/api/AccountStore.h"
#include "server/api/ApiOptions.h"
#include "server/http/HttpServer.h"

namespace gt {
namespace server {

class SitePages {
 public:
  SitePages(AccountStore* accounts, const ApiOptions& options)
      : m_accounts(accounts), m_options(options) {}

  // Answers a request for "/" or "/entry"; anything else is 404.
  void handle(const net::HttpRequest& request, HttpReply* reply);

  // Text safe inside HTML elements and quoted attributes.
  static core::String escape(const core::String& text);

 private:
  void _register(bool post, const core::Dictionary<core::String>& form, HttpReply* reply);
  void _buy(bool post, const core::Dictionary<core::String>& query,
            const core::Dictionary<core::String>& form, HttpReply* reply);
  // The form's account: by session_id, else by name and pwd; -1 when neither holds.
  long long _account(const core::Dictionary<core::String>& fields);
  static void _page(HttpReply* reply, int status, const core::String& title,
                    const core::String& body);

  AccountStore* m_accounts;
  ApiOptions m_options;
};

}  // namespace server
}  // namespace gt
