#pragma once
// The service's web pages under "/entry?target=...": registration, buying cards with coins, and
// the small home, community, help, password and map-publishing pages, all in Chinese. Owned by
// the ApiServer; loop thread only.

#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/http/HttpRequest.h"
#include "net/socket/IpAddress.h"
#include "server/api/ApiOptions.h"
#include "server/api/PasswordChecks.h"
#include "server/base/AttemptLimit.h"
#include "server/http/HttpServer.h"
#include "server/store/AccountStore.h"

namespace gt {
namespace server {

class SitePages {
 public:
  SitePages(AccountStore* accounts, PasswordChecks* passwords, const ApiOptions& options)
      : m_accounts(accounts),
        m_passwords(passwords),
        m_options(options),
        m_registrations(options.registerPerAddress) {}

  // Keeps the registration counts in shared (several API processes); null: in this process.
  void shareCounts(AttemptCounts* shared) { m_registrations.share(shared, u"register"); }

  // Answers a request from remote for "/" or "/entry"; anything else is 404. Registration and
  // a purchase by name and password defer the reply until the password work is done.
  void handle(const net::HttpRequest& request, const net::IpAddress& remote, HttpReply* reply);

  // Text safe inside HTML elements and quoted attributes.
  static core::String escape(const core::String& text);

 private:
  void _register(bool post, const core::Dictionary<core::String>& form,
                 const net::IpAddress& remote, HttpReply* reply);
  void _buy(bool post, const core::Dictionary<core::String>& query,
            const core::Dictionary<core::String>& form, const net::IpAddress& remote,
            HttpReply* reply);
  // The buy page for the account userId (-1: none); refusal replaces the notice of a purchase.
  void _buyPage(long long userId, bool post, const core::Dictionary<core::String>& form,
                const core::String& session, const core::String& refusal, HttpReply* reply);
  static void _page(HttpReply* reply, int status, const core::String& title,
                    const core::String& body);

  AccountStore* m_accounts;
  PasswordChecks* m_passwords;
  ApiOptions m_options;
  AttemptLimit m_registrations;
};

}  // namespace server
}  // namespace gt
