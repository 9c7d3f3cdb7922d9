#pragma once
// The web API component of the reference service: the user API at "/user_api/" and the site
// pages at "/entry", with state in SQLite below the data folder. Rooms created through the API
// are served by the TunnelServer of the same process. Password hashing runs on a small worker
// pool; the requests that wait for it are answered when it is done. Owned by the ServerApp; loop
// thread only.

#include <memory>

#include "server/api/ApiOptions.h"
#include "server/api/PasswordChecks.h"
#include "server/api/SitePages.h"
#include "server/api/UserApi.h"
#include "server/base/ServerComponent.h"
#include "server/base/WorkerPool.h"
#include "server/http/HttpServer.h"
#include "server/store/AccountStore.h"
#include "server/store/ApiCatalogue.h"
#include "server/store/AttemptStore.h"
#include "server/store/SqlDatabase.h"

namespace gt {
namespace server {

class FileServer;
class TunnelServer;

class ApiServer : public ServerComponent {
 public:
  // tunnel and files may be null (no rooms then; download addresses use the configured port).
  // Both must start before this component.
  ApiServer(const ApiOptions& options, TunnelServer* tunnel, const FileServer* files);
  ~ApiServer() override;

  core::String name() const override { return u"api"; }
  bool start(net::SocketEventSelector* selector, core::String* error) override;
  void update() override;
  void stop() override;

  net::SocketAddress address() const;

  // Opens the data folder's database and, when missing, writes the demo catalogue and files.
  // Shared by start() and the subcommands. False with a message.
  static bool prepareData(const ApiOptions& options, int apiPort, int filesPort, SqlDatabase* db,
                          core::String* error);
  // The client's address: the peer's, or behind a trusted load balancer the last address of
  // its X-Forwarded-For.
  static net::IpAddress clientAddress(const ApiOptions& options, const net::HttpRequest& request,
                                      const net::IpAddress& peer);

 private:
  // Keeps the demo game version's archive and upgrade tree in line with the demo program.
  void _prepareDemoGame();
  void _handle(const net::HttpRequest& request, const net::SocketAddress& remote, HttpReply* reply);
  void _handleApi(const net::HttpRequest& request, const net::IpAddress& remote, HttpReply* reply);

  ApiOptions m_options;
  TunnelServer* m_tunnel;
  const FileServer* m_files;
  SqlDatabase m_db;
  ApiCatalogue m_catalogue;
  std::unique_ptr<AccountStore> m_accounts;
  // Password hashing, off the loop thread.
  std::unique_ptr<WorkerPool> m_workers;
  std::unique_ptr<PasswordChecks> m_passwords;
  std::unique_ptr<UserApi> m_api;
  std::unique_ptr<SitePages> m_pages;
  // The guessing counts in the store, when the store is shared by several processes.
  std::unique_ptr<AttemptStore> m_attempts;
  std::unique_ptr<HttpServer> m_http;
  long long m_lastSweep = 0;
};

}  // namespace server
}  // namespace gt
