/*
 * Gives each address to the pool as one task, which resolves the host and times TCP connects; its
 * result comes back as a completion that ping runs through dispatch on the owner's thread, so
 * delays is only written there. ping keeps dispatching every 100 ms until the pool reports nothing
 * pending. A measurement keeps its fastest attempt.
 */
#include "webtask/game/DelayDetector.h"

#include "core/lang/Random.h"
#include "core/util/Clock.h"
#include "net/socket/IpAddress.h"
#include "net/socket/SocketAddress.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketConnector.h"
#include "util/dist/TaskPool.h"

namespace webtask {

using gt::core::Array;
using gt::core::Clock;
using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;

namespace {

constexpr int kAttempts = 3;

}  // namespace

DelayDetector::DelayDetector(int threadCount) : m_pool(new gt::util::TaskPool(threadCount)) {}

DelayDetector::~DelayDetector() {
  delete m_pool;
}

void DelayDetector::ping(const Array<String>& addresses, Array<int>* delays) {
  delays->clear();
  // Every slot is filled first, so each task can write to its own index in order.
  for (int i = 0; i < addresses.count(); ++i) delays->append(CONNECT_FAILED);
  for (int i = 0; i < addresses.count(); ++i) {
    String address = addresses[i];
    m_pool->post([address, delays, i](gt::util::TaskPool::Completion& completion) {
      int delay = measure(address);
      // Written on the owner's thread only, inside dispatch() below.
      completion = [delays, i, delay]() { (*delays)[i] = delay; };
    });
  }
  for (;;) {
    m_pool->dispatch();
    if (m_pool->pendingCount() <= 0) break;
    Clock::sleep(100);
  }
}

int DelayDetector::measure(const String& address) {
  String host = address.beforeFirst(u':');
  int port = address.afterFirst(u':').toInt();
  IpAddress ip;
  if (IpAddress::isDottedQuad(host)) {
    ip = IpAddress(host);
  } else {
    Array<IpAddress> all = IpAddress::resolveAll(host);
    if (all.isEmpty()) return RESOLVE_FAILED;
    gt::core::Random random;
    // When the host resolves to several addresses, one of them is picked at random.
    ip = all[random.next(all.count())];
  }
  SocketAddress target(ip, port);
  long long deadline = Clock::millis() + TIMEOUT_MS;
  int best = CONNECT_FAILED;
  for (int i = 0; i < kAttempts; ++i) {
    // The first attempt always runs, and a later one starts only before the deadline: attempts of
    // 2900 ms and 200 ms end the loop at 3100 ms, so no third attempt is made.
    if (i > 0 && Clock::millis() >= deadline) break;
    int elapsed = _calcSpeed(target);
    // Negative results are failures and never replace a time.
    if (elapsed >= 0 && (best < 0 || elapsed < best)) best = elapsed;
  }
  return best;
}

int DelayDetector::_calcSpeed(const SocketAddress& address) {
  long long start = Clock::millis();
  gt::net::SocketEventSelector selector(0);
  gt::net::TcpSocketConnector connector(&selector);
  bool open = false;
  connector.connect(
      address,
      [&open](gt::net::Socket* socket) {
        open = socket != nullptr && socket->isValid();
        // Nothing is sent: the socket is closed at once.
        if (socket) socket->close();
      },
      TIMEOUT_MS);
  // The connector's own timer ends the wait; the deadline only guards against a selector that
  // stops delivering.
  long long guard = start + TIMEOUT_MS + 1000;
  while (connector.isConnecting() && Clock::millis() < guard) selector.select(10);
  // open stays false unless the callback received a valid socket.
  if (!open) return CONNECT_FAILED;
  long long elapsed = Clock::millis() - start;
  // If the clock stepped backwards, the result is 0 rather than a negative value, which would read
  // as a failure.
  return elapsed < 0 ? 0 : static_cast<int>(elapsed);
}

int DelayDetector::bestIndex(const Array<int>& delays) {
  int best = -1;
  for (int i = 0; i < delays.count(); ++i) {
    // The strict < keeps the earlier index on a tie, so {-1, 40, 40} gives 1.
    if (delays[i] >= 0 && (best < 0 || delays[i] < delays[best])) best = i;
  }
  return best;
}

String DelayDetector::describe(int delay) {
  if (delay == RESOLVE_FAILED) return u"解析失败";
  if (delay < 0) return u"连接失败";
  return String::valueOf(delay) + u"ms";
}

}  // namespace webtask
