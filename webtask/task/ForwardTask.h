#pragma once
// A long-lived relay from a tunnel server's room to a local target: its own thread runs tunnel
// sessions, at most one every retry period, until the task is deleted. One session loop for both
// protocols; TcpForwardTask and UdpForwardTask supply the protocol's parts as hooks. Owned by
// ForwardTaskManager. The public readers may be called from any thread.

#include <atomic>
#include <memory>
#include <mutex>

#include "core/lang/Array.h"
#include "core/lang/CriticalSection.h"
#include "core/lang/String.h"
#include "core/lang/Thread.h"
#include "webtask/forward/ForwardTimings.h"
#include "webtask/task/ForwardConnection.h"
#include "webtask/task/ForwardOption.h"

namespace gt {
namespace net {
class SocketEventSelector;
}
}  // namespace gt

namespace webtask {

class AccessControlService;
class TunnelChannel;

class ForwardTask {
 public:
  // A new session starts at most this often (the default of ForwardTimings).
  static const int RETRY_PERIOD = 10000;
  // How long getConnections waits for the task thread to take a snapshot.
  static const int SNAPSHOT_WAIT = 3000;

  // acSvr is required. The thread starts once the subclass is built (_start).
  ForwardTask(AccessControlService* acSvr, const ForwardOption& option,
              const ForwardTimings& timings);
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
  const ForwardTimings& timings() const { return m_timings; }
  ForwardOption option() const { return ForwardOption(m_server, m_key, m_protocol, m_target); }

 protected:
  // The protocol's parts of a session, all on the task thread.
  // A tunnel of the protocol to the server (open or not).
  virtual std::unique_ptr<TunnelChannel> _openTunnel() = 0;
  // Creates the channel manager on the tunnel and joins the two.
  virtual void _attach(TunnelChannel* tunnel) = 0;
  // Deletes the manager (its channels still report through the tunnel, which outlives it).
  virtual void _detach() = 0;
  // The manager's periodic cleanup, its channel count.
  virtual void _update() = 0;
  virtual int _channelCount() const = 0;
  // Closes every channel whose origin the access rules now refuse, telling the server nothing.
  virtual void _dropRefused() = 0;
  virtual void _fillSnapshot(gt::core::Array<ForwardConnection>& snapshot) const = 0;

  // Starts the thread; the subclass's constructor calls it last.
  void _start();
  // Stops the thread and waits for it (the session unbinds); the subclass's destructor calls it
  // first, while its hooks still work.
  void _stop();
  // "<" key "> " message on the console.
  void _log(const gt::core::String& message) const;

  AccessControlService* m_acSvr;

 private:
  void _threadLoop();
  void _session();

  gt::core::String m_server;
  gt::core::String m_key;
  gt::core::String m_protocol;
  gt::core::String m_target;
  ForwardTimings m_timings;
  gt::core::Thread m_thread;
  // The selector of the session online, so that a stop request wakes its wait at once.
  std::mutex m_sessionLock;
  gt::net::SocketEventSelector* m_sessionSelector = nullptr;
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
