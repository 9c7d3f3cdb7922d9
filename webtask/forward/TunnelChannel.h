#pragma once
// The agent's end of one control connection to a tunnel server: bind / unbind / ping requests and
// the commands the server sends. Owns its selector, on which the task registers every relayed
// socket, so one task thread drives them all. Owned by a forward task's session; task thread only.

#include <functional>
#include <memory>

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "core/util/Timer.h"
#include "webtask/forward/ForwardTimings.h"
#include "webtask/forward/TunnelMessage.h"

namespace gt {
namespace net {
class SocketEventSelector;
class SizeHeaderTcpSocketChannel;
class Socket;
}  // namespace net
}  // namespace gt

namespace webtask {

class TunnelChannel {
 public:
  // Every operation: task thread only (the thread that turns selector()).
  using Reply = std::function<void(Message&&)>;

  // Request timeout and ping period, in milliseconds.
  static const int REQUEST_TIMEOUT = 30000;
  static const int PING_INTERVAL = 30000;
  static const int CONNECT_TIMEOUT = 15000;
  // The frame reader's limit and compaction step.
  static const int FRAME_LIMIT = 10485760;
  static const int FRAME_COMPACT = 10240;

  // Connects to "host:port" (blocking up to 15 s, serving the own selector meanwhile). A failed
  // connect leaves an object whose isOpen() is false.
  TunnelChannel(const gt::core::String& serverAddress,
                const ForwardTimings& timings = ForwardTimings());
  virtual ~TunnelChannel();
  TunnelChannel(const TunnelChannel&) = delete;
  TunnelChannel& operator=(const TunnelChannel&) = delete;

  // A command from the server (a message without "code"). reply sends an answer stamped with
  // "agent_tick" and "agent_stamp"; an empty answer sends nothing. The default ignores the command.
  virtual void onMessage(Message&& message, Reply reply);
  // A frame as it arrived, before it is decoded into a message: true when the subclass handled
  // it (its hot path without a dictionary), false to decode and dispatch it as usual.
  virtual bool onRawCommand(const uint8_t* payload, int length) {
    (void)payload;
    (void)length;
    return false;
  }

  // True while the connection to the server exists and is open. Task thread.
  bool isOpen() const;
  // Encodes the message and queues it on the connection at once; false when not open.
  bool send(const Message& message);
  // Sends req and serves the selector until its response arrives (true, *resp filled), the
  // connection closes or timeoutMs passes (false).
  bool request(const Message& req, Message* resp, int timeoutMs);
  // request with 30 s; sets code() and msg(); true only for "code" exactly "0".
  bool call(const Message& req, Message* resp);
  // "bind" with key; on success remembers the key and the server's "sleep", on failure aborts.
  bool bind(const gt::core::String& key);
  // "unbind"; forgets the key.
  bool unbind();
  // "ping"; updates the smoothed delay (-1 when the ping got no answer).
  bool ping();
  // One turn of the agent loop: serve sockets up to 1 s, ping every 30 s, then the server's sleep.
  void tick();
  // Resets the connection; isOpen() turns false at once.
  void abort();

  double delay() const { return m_delay; }
  int code() const { return m_code; }
  const gt::core::String& msg() const { return m_msg; }
  const gt::core::String& key() const { return m_key; }
  int sleep() const { return m_sleep; }
  // The selector of this tunnel; relayed sockets of the same task register here.
  gt::net::SocketEventSelector* selector() const { return m_selector.get(); }

  // The smoothing rule: the first sample or a faster one is taken as it is, a slower one counts
  // one fifth.
  static double smoothDelay(double delay, double rtt);

 protected:
  // The connection (null when connecting failed), for the queued send of the TCP tunnel.
  gt::net::SizeHeaderTcpSocketChannel* connection() const { return m_channel.get(); }
  // Bytes accepted by the connection but not yet written to the socket; 0 when not open.
  int unsentBytes() const;

 private:
  static bool _connect(const gt::core::String& serverAddress,
                       gt::net::SocketEventSelector* selector, gt::net::Socket* socket);
  void _onRecvPackage(const uint8_t* payload, int length);

  std::unique_ptr<gt::net::SocketEventSelector> m_selector;
  std::unique_ptr<gt::net::SizeHeaderTcpSocketChannel> m_channel;
  bool m_aborted = false;
  // Reused for every outgoing message, so encoding allocates only when a message outgrows it.
  gt::core::Binary m_encoded;
  Message m_response;
  bool m_waiting = false;
  bool m_responded = false;
  int m_code = 0;
  gt::core::String m_msg;
  gt::core::Timer m_pingTimer;
  double m_delay = -1.0;
  gt::core::String m_key;
  int m_sleep = 0;
  int m_requestTimeout;
};

}  // namespace webtask
