#include "server/app/TunnelSync.h"

#include <time.h>

#include <set>

#include "server/base/ServerLog.h"
#include "server/tunnel/TunnelServer.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

TunnelSync::TunnelSync(const TunnelSyncOptions& options, TunnelServer* tunnel)
    : m_options(options), m_tunnel(tunnel) {}

TunnelSync::~TunnelSync() {
  stop();
}

bool TunnelSync::start(net::SocketEventSelector*, String* error) {
  if (!m_db.open(m_options.store, error)) return false;
  m_store.reset(new TunnelStore(&m_db));
  m_db.connection()->listen(TunnelStore::CHANNEL);
  if (!_register()) {
    *error = u"cannot register tunnel server " + String::valueOf(m_options.id) + u" in the store";
    return false;
  }
  ServerLog::line(u"tunnel", u"registered as tunnel server " + String::valueOf(m_options.id) +
                                 u", rooms on ports " + String::valueOf(m_options.portFirst) +
                                 u"-" + String::valueOf(m_options.portLast));
  _reconcile();
  m_lastReconcileMs = m_lastBeatMs = monotonicMs();
  return true;
}

bool TunnelSync::_register() {
  TunnelStore::Registration registration;
  registration.id = m_options.id;
  registration.host = m_options.publicHost;
  registration.controlPort = m_tunnel->controlPort();
  registration.portFirst = m_options.portFirst;
  registration.portLast = m_options.portLast;
  registration.seen = static_cast<long long>(time(nullptr));
  m_registered = m_store->registerServer(registration);
  return m_registered;
}

void TunnelSync::update() {
  if (!m_store) return;
  const long long now = monotonicMs();
  const bool woken = m_db.connection()->takeNotices();
  if (woken || now - m_lastReconcileMs >= m_options.reconcileMs) {
    m_lastReconcileMs = now;
    _reconcile();
  }
  if (now - m_lastBeatMs >= m_options.heartbeatMs) {
    m_lastBeatMs = now;
    _beat(now);
  }
}

void TunnelSync::_beat(long long) {
  // A store that was away gets the registration again (it may have been rebuilt).
  const long long now = static_cast<long long>(time(nullptr));
  if (!m_registered || !m_store->heartbeat(m_options.id, now) || m_db.changes() != 1) {
    if (!_register()) return;
  }
  std::set<String> online;
  TunnelServer* tunnel = m_tunnel;
  const std::map<String, int> served = m_served;
  if (!tunnel->call([&] {
        for (const auto& room : served) {
          Room* found = tunnel->findRoom(room.first);
          if (found && found->session()) online.insert(room.first);
        }
      }))
    return;
  m_store->setHostsOnline(m_options.id, online);
}

void TunnelSync::_reconcile() {
  Array<RoomStore::ServedRoom> rooms;
  // The store away: keep serving what we have.
  if (!m_store->roomsOf(m_options.id, &rooms)) return;
  std::map<String, int> wanted;
  for (const RoomStore::ServedRoom& room : rooms) wanted[room.key] = room.port;
  TunnelServer* tunnel = m_tunnel;
  for (auto it = m_served.begin(); it != m_served.end();) {
    const auto found = wanted.find(it->first);
    if (found != wanted.end() && found->second == it->second) {
      ++it;
      continue;
    }
    const String key = it->first;
    if (!tunnel->call([&] { tunnel->removeRoom(key); })) return;
    ServerLog::line(u"tunnel", u"room on port " + String::valueOf(it->second) + u" removed");
    it = m_served.erase(it);
  }
  for (const auto& room : wanted) {
    if (m_served.count(room.first)) continue;
    RoomConfig config;
    config.key = room.first;
    config.port = room.second;
    bool added = false;
    String error;
    if (!tunnel->call([&] { added = tunnel->addRoom(config, &error); })) return;
    if (!added) {
      // Tried again at the next reconcile (a port still held by a closing room).
      ServerLog::line(u"tunnel", u"room on port " + String::valueOf(room.second) +
                                     u" not served yet: " + error);
      continue;
    }
    m_served[room.first] = room.second;
  }
}

void TunnelSync::stop() {
  m_store.reset();
  m_db.close();
}

}  // namespace server
}  // namespace gt
