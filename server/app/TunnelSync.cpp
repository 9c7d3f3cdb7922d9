/*
 * Keeps a tunnel server's rooms matching what the store assigns to its id, and reports which rooms
 * have their host agent bound. start() opens the store, listens on its channel, registers and
 * reconciles once. After that, update() reconciles on a notice or every reconcileMs, and beats
 * every heartbeatMs. A reconcile compares m_served with the store's key-to-port list and applies
 * the removals and additions in one tunnel->call. A beat re-registers when needed, reads each
 * served room's round trip through tunnel->call, and writes either the full online set or only the
 * rooms that changed.
 */
#include "server/app/TunnelSync.h"

#include <time.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "server/base/ServerLog.h"
#include "server/tunnel/Room.h"
#include "server/tunnel/TunnelServer.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

using core::Array;
using core::String;

namespace {

// A delay is written again once it moved by 5 ms and a fifth: the hall shows it, and ten
// thousand rooms must not mean ten thousand writes every heartbeat.
bool delayMoved(int written, int now) {
  // The distance between the two delays, whichever is larger.
  const int moved = now > written ? now - written : written - now;
  // Written 40, now 46: moved 6, but 30 < 40, so no write. Now 50: 50 >= 40, so it is written.
  // Written 10, now 16: 30 >= 10, so it is written.
  return moved >= 5 && moved * 5 >= written;
}

long long monotonicMs() {
  timespec now{};
  // The monotonic clock keeps the intervals right when the wall clock jumps.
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
  // A failed start leaves m_store null, so update() does nothing.
  if (!m_db.open(m_options.store, error)) return false;
  m_store.reset(new TunnelStore(&m_db));
  // Listening starts before the first reconcile, so notices sent after this point are picked up by
  // a later update.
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
  // seen is in wall-clock seconds, unlike the monotonic millisecond timers.
  registration.seen = static_cast<long long>(time(nullptr));
  m_registered = m_store->registerServer(registration);
  return m_registered;
}

void TunnelSync::update() {
  if (!m_store) return;
  const long long now = monotonicMs();
  // Notices are drained on every update.
  const bool woken = m_db.connection()->takeNotices();
  // A notice reconciles at once; the timer is the backstop.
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
  // Registers again when not yet registered, when the heartbeat fails, or when it changed anything
  // but exactly one row. Short-circuiting means heartbeat is called only while registered.
  if (!m_registered || !m_store->heartbeat(m_options.id, now) || m_db.changes() != 1) {
    if (!_register()) return;
    // Forces a full write of the online set below.
    m_onlineWritten = false;
  }
  std::map<String, int> online;
  TunnelServer* tunnel = m_tunnel;
  const std::map<String, int> served = m_served;
  if (!tunnel->call([&] {
        for (const auto& room : served) {
          Room* found = tunnel->findRoom(room.first);
          // A negative round trip is written as 0.
          if (found && found->session())
            online[room.first] = std::max(found->session()->roundTripMs(), 0);
        }
      }))
    return;
  if (!m_onlineWritten) {
    // After a (re)registration every room is written once, then only what changed.
    m_onlineWritten = m_store->setHostsOnline(m_options.id, online);
    if (m_onlineWritten) m_online = online;
    return;
  }
  for (const auto& room : served) {
    const auto found = online.find(room.first);
    const auto written = m_online.find(room.first);
    const bool now = found != online.end();
    // Skipped when presence is unchanged and the room is either offline or its delay has not moved
    // enough under delayMoved.
    if (now == (written != m_online.end()) && (!now || !delayMoved(written->second, found->second)))
      continue;
    // An offline room is written with delay -1.
    if (!m_store->setHostOnline(room.first, now, now ? found->second : -1)) {
      // m_online may now disagree with the store, so the next beat rewrites everything.
      m_onlineWritten = false;
      return;
    }
    if (now) {
      m_online[room.first] = found->second;
    } else {
      m_online.erase(room.first);
    }
  }
}

void TunnelSync::_reconcile() {
  Array<RoomStore::ServedRoom> rooms;
  // The store away: keep serving what we have.
  if (!m_store->roomsOf(m_options.id, &rooms)) return;
  std::map<String, int> wanted;
  for (const RoomStore::ServedRoom& room : rooms) wanted[room.key] = room.port;
  // Every change of one reconcile in a single call to the tunnel's loop.
  std::vector<std::pair<String, int>> gone;
  for (const auto& room : m_served) {
    const auto found = wanted.find(room.first);
    // A room whose port changed is both removed here and added again below.
    if (found == wanted.end() || found->second != room.second) gone.push_back(room);
  }
  std::vector<RoomConfig> added;
  for (const auto& room : wanted) {
    const auto found = m_served.find(room.first);
    if (found != m_served.end() && found->second == room.second) continue;
    RoomConfig config;
    config.key = room.first;
    config.port = room.second;
    added.push_back(config);
  }
  // With nothing to change, the tunnel's loop is not called at all.
  if (gone.empty() && added.empty()) return;
  std::vector<String> errors(added.size());
  std::vector<char> ok(added.size(), 0);
  TunnelServer* tunnel = m_tunnel;
  // Removals run before additions, so a key moving to another port is freed first.
  if (!tunnel->call([&] {
        for (const auto& room : gone) tunnel->removeRoom(room.first);
        for (size_t i = 0; i < added.size(); ++i)
          ok[i] = tunnel->addRoom(added[i], &errors[i]) ? 1 : 0;
      }))
    return;
  for (const auto& room : gone) {
    ServerLog::line(u"tunnel", u"room on port " + String::valueOf(room.second) + u" removed");
    // Also dropped from m_online, whose entries are otherwise only updated for rooms in m_served.
    m_online.erase(room.first);
    m_served.erase(room.first);
  }
  int failed = 0;
  for (size_t i = 0; i < added.size(); ++i) {
    if (ok[i]) {
      // Only rooms added successfully enter m_served; the others are tried again at the next
      // reconcile.
      m_served[added[i].key] = added[i].port;
    } else if (failed++ == 0) {
      // Tried again at the next reconcile (a port still held by a closing room); one line per
      // reconcile, not one per room.
      ServerLog::line(u"tunnel", u"room on port " + String::valueOf(added[i].port) +
                                     u" not served yet: " + errors[i]);
    }
  }
  if (failed > 1)
    ServerLog::line(u"tunnel", String::valueOf(failed - 1) + u" more rooms not served yet");
}

void TunnelSync::stop() {
  // The store is released before the database it uses is closed.
  m_store.reset();
  m_db.close();
}

}  // namespace server
}  // namespace gt
