#pragma once
// A long-lived relay from a tunnel server's room to a local target: its own thread runs tunnel
// sessions, at most one every 10 seconds, until the task is deleted. Base of TcpForwardTask and
// UdpForwardTask; owned by ForwardTaskManager. The public readers may be called from any thread.

#include <atomic>
#include <functional>

#include "core/lang/Array.h"
#include "core/lang/CriticalSection.h"
#include "core/lang/String.h"
#include "core/lang/Thread.h"
#include "core/util/Timer.h"
#include "webtask/task/ForwardConnection.h"
#include "webtask/task/ForwardOption.h"

namespace webtask {

class AccessControlService;

class ForwardTask {
 public:
  // A new session starts at most this often.
  static const int RETRY_PERIOD = 10000;
  // How long getConnections waits for the task thread to take a snapshot.
  static const int SNAPSHOT_WAIT = 3000;

  // acSvr is required.
  ForwardTask(AccessControlService* acSvr, const ForwardOption& option);
  virtual ~ForwardTask();
  ForwardTask(const ForwardTask&) = delete;
  ForwardTask& operator=(const ForwardTask&) = delete;

  // The relayed connections of the session online: true with an empty list when offline; false
  // when the task thread took no snapshot within 3 s. Any thread but the task's own.
  bool getConnections(gt::core::Array<ForwardConnection>* out);
  // Smoothed tunnel delay in ms; -1 offline or before the first ping of a session. Any thread.
  int delay() const { return m_delay.load(); }
  // Channels of the current session, 0 offline. Any thread.
  int connectionCount() const { return m_connectionCount.load(); }
  // Asks the task thread to re-check its channels against the access rules. Any thread.
  void setAccessChanged() { m_accessChanged.store(true); }

  const gt::core::String& server() const { return m_server; }
  const gt::core::String& key() const { return m_key; }
  const gt::core::String& protocol() const { return m_protocol; }
  const gt::core::String& target() const { return m_target; }
  ForwardOption option() const { return ForwardOption(m_server, m_key, m_protocol, m_target); }

 protected:
  // The body of the task thread: sessions while thread runs, each started at most every 10 s.
  void _threadLoop(gt::core::Thread& thread, const std::function<void()>& session);
  // "<" key "> " message on the console.
  void _log(const gt::core::String& message) const;
  // A snapshot was asked for: the session thread fills it (under the lock) from fill.
  void _serveSnapshot(const std::function<void(gt::core::Array<ForwardConnection>&)>& fill);

  AccessControlService* m_acSvr;
  gt::core::String m_server;
  gt::core::String m_key;
  gt::core::String m_protocol;
  gt::core::String m_target;
  gt::core::CriticalSection m_lock;
  // Shared with reader threads; the design reads them as plain 32-bit values, atomics keep that
  // free of data races.
  std::atomic<int> m_connectionCount{0};
  std::atomic<int> m_delay{-1};
  std::atomic<bool> m_accessChanged{false};
  std::atomic<bool> m_snapshotReady{true};
  gt::core::Array<ForwardConnection> m_snapshot;
};

}  // namespace webtask
