/*
 * Holds an IPv4 address as a 32-bit number in host byte order. Converts it to and from dotted
 * text, and looks names and addresses up through the system resolver. Parsing gives 0 when the
 * text is not an address.
 */
#include "net/socket/IpAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace gt {
namespace net {

using core::Array;
using core::Binary;
using core::String;

IpAddress::IpAddress(const String& text) : m_value(0) {
  Binary local = text.toLocal();
  in_addr_t parsed = inet_addr(local.c_str());
  if (parsed == INADDR_NONE && !isDottedQuad(text)) {
    m_value = 0;
  } else {
    m_value = ntohl(parsed);
  }
}

String IpAddress::toString() const {
  String text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += String::valueOf(static_cast<int>((m_value >> shift) & 0xff));
    if (shift > 0) text += u'.';
  }
  return text;
}

bool IpAddress::isDottedQuad(const String& text) {
  // Each part must read back exactly as printed: 1 to 3 digits, no leading zero, below 256.
  int parts = 0;
  int i = 0;
  const int n = text.length();
  while (true) {
    int start = i;
    int number = 0;
    // Stopping after four digits keeps number from overflowing; four digits are then rejected
    // below.
    while (i < n && text[i] >= u'0' && text[i] <= u'9' && i - start < 4) {
      number = number * 10 + (text[i] - u'0');
      ++i;
    }
    int digits = i - start;
    if (digits == 0 || digits > 3 || number > 255) return false;
    if (digits > 1 && text[start] == u'0') return false;
    ++parts;
    if (parts == 4) return i == n;
    if (i >= n || text[i] != u'.') return false;
    ++i;
  }
}

Array<IpAddress> IpAddress::resolveAll(const String& host) {
  Array<IpAddress> result;
  Binary name = host.toLocal();
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // One entry per address: without a socket type the resolver repeats each for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return result;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Entries of another family, or with an address too short for sockaddr_in, are skipped before
    // the cast.
    if (ai->ai_family != AF_INET || ai->ai_addr == nullptr ||
        ai->ai_addrlen < static_cast<socklen_t>(sizeof(sockaddr_in)))
      continue;
    const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    result.append(IpAddress(ntohl(sin->sin_addr.s_addr)));
  }
  freeaddrinfo(list);
  return result;
}

IpAddress IpAddress::resolve(const String& host) {
  Array<IpAddress> all = resolveAll(host);
  return all.isEmpty() ? IpAddress() : all[0];
}

String IpAddress::lookupName(const IpAddress& address) {
  if (address.m_value == 0 || address.m_value == 0xffffffffu) return String();
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof(sin));
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(address.m_value);
  char host[NI_MAXHOST];
  std::memset(host, 0, sizeof(host));
  // NI_NAMEREQD makes the lookup fail rather than return the numeric form when there is no name,
  // which gives an empty result.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof(sin), host, sizeof(host), nullptr,
                  0, NI_NAMEREQD) != 0)
    return String();
  return String::fromAnsi(host);
}

String IpAddress::localHostName() {
  char name[256];
  std::memset(name, 0, sizeof(name));
  // One byte is held back and the buffer zeroed, so the name stays terminated when gethostname
  // truncates it.
  if (gethostname(name, sizeof(name) - 1) != 0) return String();
  return String::fromAnsi(name);
}

}  // namespace net
}  // namespace gt
