/*
 * Splits a "host:port" target and turns it into a socket address, trying the loopback mapping,
 * then dotted quads, then DNS.
 */
#include "webtask/forward/ForwardTarget.h"

#include "core/lang/Random.h"

using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;

namespace webtask {

String ForwardTarget::host(const String& target) {
  return target.beforeFirst(u':');
}

int ForwardTarget::port(const String& target) {
  const int colon = target.indexOf(u':');
  if (colon < 0) return 0;
  return target.mid(colon + 1, target.length()).toInt();
}

IpAddress ForwardTarget::resolveHost(const String& host, const SocketAddress& origin) {
  if (origin.ip().value() != 0 && host.toLower() == u"loopback") {
    const String dotted = origin.ip().toString();
    return IpAddress(u"127." + dotted.beforeLast(u'.'));
  }
  if (IpAddress::isDottedQuad(host)) return IpAddress(host);
  const gt::core::Array<IpAddress> all = IpAddress::resolveAll(host);
  if (all.isEmpty()) return IpAddress();
  gt::core::Random random;
  // A random answer spreads connections over every address the name has.
  return all[random.next(all.count())];
}

bool ForwardTarget::resolve(const String& target, const SocketAddress& origin, SocketAddress* out) {
  const int number = port(target);
  // The port is checked first, so the closed target "loopback:-1" fails without resolving its
  // host.
  if (number <= 0 || number > 65535) return false;
  const IpAddress ip = resolveHost(host(target), origin);
  if (ip.value() == 0) return false;
  *out = SocketAddress(ip, static_cast<uint16_t>(number));
  return true;
}

}  // namespace webtask
