/*
 * Lends API clients to workers: take reuses an idle client or builds one for the current endpoint,
 * and give clears a client and keeps it while it fits. A mutex guards the idle list and endpoint,
 * and no client is built or destroyed under it.
 */
#include "ui/session/ApiClientPool.h"

using gt::net::URL;
using webtask::ApiClient;

ApiClientPool::ApiClientPool(const URL& endpoint) : m_endpoint(endpoint) {}

std::unique_ptr<ApiClient> ApiClientPool::take() {
  URL endpoint;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_idle.empty()) {
      std::unique_ptr<ApiClient> api = std::move(m_idle.back());
      m_idle.pop_back();
      return api;
    }
    endpoint = m_endpoint;
  }
  return std::make_unique<ApiClient>(endpoint);
}

void ApiClientPool::give(std::unique_ptr<ApiClient> api) {
  if (!api) return;
  // The next taker starts without this caller's abort check or session.
  api->abortCheck = nullptr;
  api->setSessionId(gt::core::String());
  std::unique_ptr<ApiClient> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A client for an older endpoint, or beyond IDLE_LIMIT, is dropped.
    if (api->endpoint() == m_endpoint && static_cast<int>(m_idle.size()) < IDLE_LIMIT) {
      m_idle.push_back(std::move(api));
      return;
    }
    dropped = std::move(api);
  }
  // Closed outside the lock.
}

void ApiClientPool::setEndpoint(const URL& endpoint) {
  // Declared before the guard, so the old idle clients are destroyed after the lock is released.
  std::vector<std::unique_ptr<ApiClient>> dropped;
  std::lock_guard<std::mutex> guard(m_lock);
  if (endpoint == m_endpoint) return;
  m_endpoint = endpoint;
  dropped.swap(m_idle);
}

URL ApiClientPool::endpoint() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_endpoint;
}
