#pragma once
// One IPv4 address held in host byte order (the first number of the dotted form is the most
// significant byte); a plain value type. Also the home of host-name resolution.

#include <cstdint>
#include <functional>

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace net {

class IpAddress {
 public:
  // 0.0.0.0, the "any" address.
  IpAddress() : m_value(0) {}
  explicit IpAddress(uint32_t hostOrder) : m_value(hostOrder) {}
  // Parsed with the classic inet_addr() rules ("1.2.3.4", but also "0x7f.1", "10.1", ...).
  // Text that inet_addr() rejects becomes 0.0.0.0; "255.255.255.255" is all ones.
  explicit IpAddress(const core::String& text);

  uint32_t value() const { return m_value; }
  // Dotted decimal form.
  core::String toString() const;

  // True when text is exactly four decimal numbers below 256 joined by '.', written the way
  // they would be printed (no signs, spaces or leading zeros).
  static bool isDottedQuad(const core::String& text);
  // Every IPv4 address of host in resolver order; empty on failure. Blocks on the resolver.
  static core::Array<IpAddress> resolveAll(const core::String& host);
  // The first address of resolveAll, or 0.0.0.0.
  static IpAddress resolve(const core::String& host);
  // The host name registered for address; empty for 0.0.0.0, 255.255.255.255 and on failure.
  static core::String lookupName(const IpAddress& address);
  // This machine's host name; empty on failure.
  static core::String localHostName();

  bool operator==(const IpAddress& other) const { return m_value == other.m_value; }
  bool operator!=(const IpAddress& other) const { return m_value != other.m_value; }
  bool operator<(const IpAddress& other) const { return m_value < other.m_value; }

 private:
  uint32_t m_value;
};

}  // namespace net
}  // namespace gt

template <>
struct std::hash<gt::net::IpAddress> {
  size_t operator()(const gt::net::IpAddress& a) const noexcept {
    return std::hash<uint32_t>()(a.value());
  }
};
