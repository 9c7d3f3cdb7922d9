// The service addresses a player may type in the settings: what is kept (and in which form) and
// what is refused with a reason.
#include <gtest/gtest.h>

#include "webtask/api/ServiceAddress.h"

namespace webtask {
namespace {

using gt::core::String;

TEST(ServiceAddressTest, AcceptsPlainHttpAddressesAndSaysWhyOthersAreRefused) {
  const struct {
    const char* typed;
    const char* stored;  // empty: refused
  } cases[] = {
      {"http://127.0.0.1:8000/user_api/", "http://127.0.0.1:8000/user_api/"},
      {"  HTTP://play.example.org  ", "http://play.example.org/"},
      {"http://play-1.example.org:80", "http://play-1.example.org:80/"},
      {"http://10.0.0.2:65535/a/b", "http://10.0.0.2:65535/a/b"},
      {"", ""},
      {"127.0.0.1:8000", ""},
      {"https://play.example.org/", ""},
      {"ftp://play.example.org/", ""},
      {"http://", ""},
      {"http://:8000/", ""},
      {"http://host:0/", ""},
      {"http://host:65536/", ""},
      {"http://host:99999999999/", ""},
      {"http://host:/", ""},
      {"http://host:80x/", ""},
      {"http://user@host/", ""},
      {"http://ho st/", ""},
      {"http://host/\x01", ""},
      {"http://host/?x=1", ""},
      {"http://host/#top", ""},
      {"http://例子.测试/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    String reason(u"stale");
    const String stored = ServiceAddress::normalized(String::fromUtf8(c.typed), &reason);
    EXPECT_EQ(stored.toStdString(), c.stored);
    // A refusal always says why; an accepted address leaves no reason behind.
    EXPECT_EQ(reason.isEmpty(), !stored.isEmpty());
  }
  EXPECT_TRUE(
      ServiceAddress::normalized(u"http://h/" + String(ServiceAddress::MAX_LENGTH, u'a'), nullptr)
          .isEmpty());
}

}  // namespace
}  // namespace webtask
