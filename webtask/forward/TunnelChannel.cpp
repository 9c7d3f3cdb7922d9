#include "webtask/forward/TunnelChannel.h"

#include <ctime>

#include "core/lang/Console.h"
#include "core/lang/DictionaryCodec.h"
#include "core/util/Clock.h"
#include "net/channel/SizeHeaderTcpSocketChannel.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketConnector.h"
#include "webtask/forward/ForwardTarget.h"

using gt::core::Binary;
using gt::core::String;
using gt::core::Timer;
using gt::net::SizeHeaderTcpSocketChannel;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketConnector;

namespace webtask {

namespace {

// A server-given pause longer than one turn of the loop would only keep the task from noticing a
// stop request; it is held to this bound.
const int SLEEP_LIMIT = 1000;
const int BUFFER_KEEP = 65536;
// Small, because the host's uplink is usually the slow part of the path: every 16 KiB waiting in
// front of a player's message costs 6.5 ms at 20 Mbit/s (measured on a shaped link: 16 KiB
// here and in the slices gave a loaded round trip three times that of separate connections,
// 4 KiB the same as theirs), while on a fast link the loop refills it within microseconds.
const int NOT_SENT_LOW_WATER = 4096;
// Reads from the server, whose frames carry up to a window of data each.
const int READ_CHUNK = 65536;

}  // namespace

TunnelChannel::TunnelChannel(const String& serverAddress, const ForwardTimings& timings)
    : m_selector(new SocketEventSelector(1000)),
      m_pingTimer(timings.pingInterval),
      m_requestTimeout(timings.requestTimeout) {
  Socket socket;
  if (!_connect(serverAddress, m_selector.get(), &socket)) return;
  socket.setNoDelay(true);
  socket.setSendBufferSize(BUFFER_KEEP);
  socket.setReceiveBufferSize(BUFFER_KEEP);
  // The kernel keeps little unsent, so that data read from the games waits in their own sockets,
  // where the turns are fair, rather than in front of every other channel's messages.
  socket.setNotSentLowWater(NOT_SENT_LOW_WATER);
  m_channel.reset(
      new SizeHeaderTcpSocketChannel(&socket, m_selector.get(), FRAME_LIMIT, FRAME_COMPACT));
  m_channel->setReceiveKeepLimit(BUFFER_KEEP);
  m_channel->setSendKeepLimit(BUFFER_KEEP);
  m_channel->setReadChunk(READ_CHUNK);
  m_channel->onFrame = [this](const uint8_t* payload, int length) {
    _onRecvPackage(payload, length);
  };
  m_pingTimer.restart();
}

TunnelChannel::~TunnelChannel() {
  // The connection goes before the selector it is registered on.
  m_channel.reset();
}

bool TunnelChannel::_connect(const String& serverAddress, SocketEventSelector* selector,
                             Socket* socket) {
  const String host = ForwardTarget::host(serverAddress);
  const int port = ForwardTarget::port(serverAddress);
  if (port <= 0 || port > 65535) return false;
  const gt::net::IpAddress ip = ForwardTarget::resolveHost(host, SocketAddress());
  if (ip.value() == 0) return false;
  TcpSocketConnector connector(selector);
  connector.connect(
      SocketAddress(ip, static_cast<uint16_t>(port)),
      [socket](Socket* connected) {
        if (connected) socket->swap(*connected);
      },
      CONNECT_TIMEOUT);
  while (connector.isConnecting()) selector->select(1000);
  return socket->isValid();
}

void TunnelChannel::onMessage(Message&&, Reply reply) {
  reply(Message());
}

bool TunnelChannel::isOpen() const {
  return m_channel && !m_aborted && m_channel->isValid();
}

int TunnelChannel::unsentBytes() const {
  return m_channel ? m_channel->unsentBytes() : 0;
}

bool TunnelChannel::send(const Message& message) {
  if (!isOpen()) return false;
  gt::core::DictionaryCodec::encode(message, m_encoded);
  const bool sent = m_channel->sendPacket(m_encoded);
  m_encoded.clear();
  return sent;
}

void TunnelChannel::_onRecvPackage(const uint8_t* payload, int length) {
  if (onRawCommand(payload, length)) return;
  Message message;
  if (!gt::core::DictionaryCodec::decode(payload, length, message)) {
    // A message cut short would act as a different, truncated command.
    gt::core::Console::printLog(m_key,
                                u"丢弃格式错误的消息: " + String::valueOf(length) + u" 字节");
    return;
  }
  if (!message.contains(u"code")) {
    const long long receipt = gt::core::Clock::millis();
    onMessage(std::move(message), [this, receipt](Message&& answer) {
      if (answer.isEmpty()) return;
      TunnelMessage::setInt(answer, u"agent_tick", gt::core::Clock::millis() - receipt);
      TunnelMessage::setInt(answer, u"agent_stamp", static_cast<long long>(std::time(nullptr)));
      send(answer);
    });
    return;
  }
  if (!m_waiting) return;
  m_response = std::move(message);
  m_waiting = false;
  m_responded = true;
}

bool TunnelChannel::request(const Message& req, Message* resp, int timeoutMs) {
  if (!isOpen() || !resp) return false;
  m_response.clear();
  m_responded = false;
  if (!send(req)) return false;
  m_waiting = true;
  Timer timer(timeoutMs);
  while (!m_responded) {
    if (!isOpen() || timer.isExpired()) break;
    const int left = timer.remaining();
    m_selector->select(left < 1000 ? (left > 0 ? left : 1) : 1000);
  }
  m_waiting = false;
  const bool answered = m_responded;
  if (answered) *resp = std::move(m_response);
  m_response.clear();
  m_responded = false;
  return answered;
}

bool TunnelChannel::call(const Message& req, Message* resp) {
  Message answer;
  if (!request(req, &answer, m_requestTimeout)) {
    m_code = -1;
    m_msg = u"请求失败";
    return false;
  }
  m_code = TunnelMessage::toInt(answer, u"code");
  m_msg = TunnelMessage::text(answer, u"msg");
  if (TunnelMessage::text(answer, u"code") != u"0") return false;
  if (resp) *resp = std::move(answer);
  return true;
}

bool TunnelChannel::bind(const String& key) {
  Message req = TunnelMessage::command(u"bind");
  TunnelMessage::setText(req, u"key", key);
  Message resp;
  if (!call(req, &resp)) {
    abort();
    return false;
  }
  m_key = key;
  const int sleep = TunnelMessage::toInt(resp, u"sleep");
  m_sleep = sleep < 0 ? 0 : (sleep > SLEEP_LIMIT ? SLEEP_LIMIT : sleep);
  return true;
}

bool TunnelChannel::unbind() {
  const bool done = call(TunnelMessage::command(u"unbind"), nullptr);
  m_key.clear();
  return done;
}

double TunnelChannel::smoothDelay(double delay, double rtt) {
  if (delay < 0 || delay > rtt) return rtt;
  return 0.8 * delay + 0.2 * rtt;
}

bool TunnelChannel::ping() {
  const long long start = gt::core::Clock::millis();
  Message resp;
  if (!request(TunnelMessage::command(u"ping"), &resp, m_requestTimeout)) {
    m_delay = -1.0;
    return false;
  }
  m_delay = smoothDelay(m_delay, static_cast<double>(gt::core::Clock::millis() - start));
  return TunnelMessage::text(resp, u"code") == u"0";
}

void TunnelChannel::tick() {
  if (!isOpen()) return;
  m_selector->select(1000);
  if (isOpen() && m_pingTimer.isExpired()) {
    m_pingTimer.advance();
    if (!ping()) {
      gt::core::Console::printLog(m_key, u"Ping失败, 断开服务器");
      abort();
    }
  }
  if (m_sleep > 0) gt::core::Clock::sleep(m_sleep);
}

void TunnelChannel::abort() {
  if (!m_channel) return;
  m_channel->abort();
  m_aborted = true;
}

}  // namespace webtask
