#pragma once
// The connections the session's workers reach the service through: one ApiClient per call in
// flight, lent to exactly one worker at a time and taken back afterwards, so that a kept-alive
// connection serves the next call without two threads ever sharing an ApiClient (it holds the
// socket, the cookie jar and the session id, none of them synchronised). Owned by
// ClientSession; every method any thread.

#include <memory>
#include <mutex>
#include <vector>

#include "net/http/URL.h"
#include "webtask/api/ApiClient.h"

class ApiClientPool {
 public:
  // Idle connections kept; more may be lent out at once, the surplus is dropped on return.
  static constexpr int IDLE_LIMIT = 4;

  explicit ApiClientPool(const gt::net::URL& endpoint);
  ApiClientPool(const ApiClientPool&) = delete;
  ApiClientPool& operator=(const ApiClientPool&) = delete;

  // An idle connection to the current endpoint, or a new one.
  std::unique_ptr<webtask::ApiClient> take();
  // Takes a connection back; one to an endpoint no longer current is dropped.
  void give(std::unique_ptr<webtask::ApiClient> api);
  // Later calls go to endpoint; idle connections to the old one are dropped, lent ones when
  // they come back.
  void setEndpoint(const gt::net::URL& endpoint);
  gt::net::URL endpoint() const;

 private:
  mutable std::mutex m_lock;
  gt::net::URL m_endpoint;
  std::vector<std::unique_ptr<webtask::ApiClient>> m_idle;
};
