// Pure rules of the forwarding engine: target resolution, access control, message values.
#include <gtest/gtest.h>

#include "webtask/forward/ForwardTarget.h"
#include "webtask/forward/TunnelMessage.h"
#include "webtask/task/AccessControlService.h"

using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;
using webtask::AccessControlService;
using webtask::AccessControlSettings;
using webtask::ForwardTarget;
using webtask::Message;
using webtask::TunnelMessage;

namespace {

// Builds a socket address from dotted text and a port.
SocketAddress addr(const char16_t* ip, int port) {
  return SocketAddress(IpAddress(String(ip)), port);
}

// The numeric IP value, in the form the access lists hold.
int ipOf(const char16_t* ip) {
  return static_cast<int>(IpAddress(String(ip)).value());
}

}  // namespace

TEST(ForwardTargetTest, ResolvesTargetsAgainstTheOrigin) {
  struct Case {
    const char* name;
    const char16_t* target;
    SocketAddress origin;
    bool ok;
    const char16_t* expected;  // "ip:port" when ok
  };
  const Case cases[] = {
      {"loopback in mixed case maps to 127 + origin prefix", u"LoopBack:25565",
       addr(u"10.1.2.3", 4000), true, u"127.10.1.2:25565"},
      {"loopback from a public origin", u"loopback:7", addr(u"203.0.113.7", 1), true,
       u"127.203.0.113:7"},
      {"dotted quad is used as it is", u"192.0.2.5:80", addr(u"10.1.2.3", 4000), true,
       u"192.0.2.5:80"},
      {"closed game port never connects anywhere", u"loopback:-1", addr(u"10.1.2.3", 1), false,
       nullptr},
      {"port above 65535 is refused rather than wrapped", u"127.0.0.1:65536", addr(u"10.1.2.3", 1),
       false, nullptr},
      {"missing port", u"127.0.0.1", addr(u"10.1.2.3", 1), false, nullptr},
      {"loopback without a valid origin is a host name that does not resolve", u"loopback:25565",
       SocketAddress(), false, nullptr},
      {"unresolvable name", u"no-such-host.invalid:80", addr(u"10.1.2.3", 1), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sentinel value, so a failed resolve can be shown to leave the output unchanged.
    SocketAddress out(IpAddress(1u), 1);
    EXPECT_EQ(c.ok, ForwardTarget::resolve(c.target, c.origin, &out));
    if (c.ok) {
      EXPECT_EQ(String(c.expected), out.toString());
    } else {
      EXPECT_EQ(SocketAddress(IpAddress(1u), 1), out) << "a failed resolution leaves out alone";
    }
  }
}

// The split happens at the first colon, so "a:1:2" has host "a". A missing port or an empty one
// reads as 0.
TEST(ForwardTargetTest, SplitsHostAndPortAtTheFirstColon) {
  EXPECT_EQ(String(u"example.org"), ForwardTarget::host(u"example.org:7001"));
  EXPECT_EQ(7001, ForwardTarget::port(u"example.org:7001"));
  EXPECT_EQ(String(u"example.org"), ForwardTarget::host(u"example.org"));
  EXPECT_EQ(0, ForwardTarget::port(u"example.org"));
  EXPECT_EQ(0, ForwardTarget::port(u"example.org:"));
  EXPECT_EQ(String(u"a"), ForwardTarget::host(u"a:1:2"));
}

TEST(AccessControlServiceTest, WhitelistWinsOverBlacklist) {
  const SocketAddress listed = addr(u"198.51.100.1", 1000);
  const SocketAddress listedOtherPort = addr(u"198.51.100.1", 2000);
  const SocketAddress other = addr(u"198.51.100.2", 1000);
  struct Case {
    const char* name;
    bool whitelistEnabled;
    bool blacklistEnabled;
    bool whitelistHasListed;
    bool blacklistHasListed;
    bool listedAllowed;
    bool otherAllowed;
  };
  const Case cases[] = {
      {"no rules admit everyone", false, false, true, true, true, true},
      {"blacklist refuses its members only", false, true, false, true, false, true},
      {"whitelist admits its members only", true, false, true, false, true, false},
      {"an empty enabled whitelist admits nobody", true, false, false, false, false, false},
      {"an enabled whitelist makes the blacklist irrelevant", true, true, true, true, true, false},
      {"disabled lists are ignored whatever they hold", false, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessControlSettings settings;
    settings.whitelistEnabled = c.whitelistEnabled;
    settings.blacklistEnabled = c.blacklistEnabled;
    if (c.whitelistHasListed) settings.whitelist.append(ipOf(u"198.51.100.1"));
    if (c.blacklistHasListed) settings.blacklist.append(ipOf(u"198.51.100.1"));
    AccessControlService service;
    service.set(settings);
    EXPECT_EQ(c.listedAllowed, service.isAllowed(listed));
    EXPECT_EQ(c.listedAllowed, service.isAllowed(listedOtherPort)) << "the port never counts";
    EXPECT_EQ(c.otherAllowed, service.isAllowed(other));
  }
}

// Values are stored as bytes and parsed from decimal or "ip:port" text, down to
// -9223372036854775807. text drops a leading UTF-8 byte order mark. An absent key gives an empty
// String or a default SocketAddress.
TEST(TunnelMessageTest, ReadsAddressesIntegersAndTexts) {
  Message message;
  message.set(u"orig_addr", gt::core::Binary("203.0.113.7:51234"));
  message.set(u"cid", gt::core::Binary("-9223372036854775807"));
  message.set(u"length", gt::core::Binary("131072"));
  message.set(u"msg", gt::core::Binary("\xEF\xBB\xBF\xE6\x9C\xAA\xE7\x9F\xA5"));  // BOM + 未知
  EXPECT_EQ(addr(u"203.0.113.7", 51234), TunnelMessage::toAddress(message, u"orig_addr"));
  EXPECT_EQ(-9223372036854775807LL, TunnelMessage::toLongLong(message, u"cid"));
  EXPECT_EQ(131072, TunnelMessage::toInt(message, u"length"));
  EXPECT_EQ(String(u"未知"), TunnelMessage::text(message, u"msg"));
  EXPECT_EQ(String(), TunnelMessage::text(message, u"absent"));
  EXPECT_EQ(SocketAddress(), TunnelMessage::toAddress(message, u"absent"));

  // The notification holds two entries, and to_addr makes three. The cid 42 and the address are
  // both stored as text.
  Message built = TunnelMessage::notification(u"channel_recv", 42);
  TunnelMessage::setAddress(built, u"to_addr", addr(u"1.2.3.4", 5000));
  EXPECT_EQ(3, built.count());
  EXPECT_EQ(String(u"42"), TunnelMessage::text(built, u"cid"));
  EXPECT_EQ(String(u"1.2.3.4:5000"), TunnelMessage::text(built, u"to_addr"));
}
