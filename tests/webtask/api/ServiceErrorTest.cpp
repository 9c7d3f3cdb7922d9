// Every way a call to the service can fail, from the layer that sees it to the sentence the
// player reads: a real ApiClient against a refused port, a name that does not resolve, a server
// that never answers, one that answers with an HTTP error, with something that is not the API's
// JSON, with a reply missing its record, or that hangs up; and the service's own refusal.
#include <gtest/gtest.h>

#include <string>

#include "core/util/Clock.h"
#include "tests/util/ScriptedHttpServer.h"
#include "webtask/api/ApiClient.h"
#include "webtask/api/ServiceError.h"

namespace webtask {
namespace {

using gt::core::String;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;
using Kind = ServiceError::Kind;

struct Case {
  const char* name;
  Reply reply;       // what the scripted server answers
  const char* host;  // null: the scripted server; otherwise this "host:port"
  Kind kind;
  const char* sentence;  // the whole text, $ standing for the address
};

Reply bytes(const std::string& text, bool close = false) {
  Reply reply;
  reply.bytes = text;
  reply.close = close;
  return reply;
}

Reply silent() {
  Reply reply;
  reply.silent = true;
  return reply;
}

TEST(ServiceErrorTest, EachFailureHasItsOwnSentenceWithTheAddress) {
  const std::string refusedHost = "127.0.0.1:" + std::to_string(testing_http::closedPort());
  const Case cases[] = {
      {"refused", Reply(), refusedHost.c_str(), Kind::Refused, "无法连接服务器 $：连接被拒绝"},
      {"unresolved", Reply(), "no-such-host.invalid:8000", Kind::NameNotResolved,
       "无法连接服务器 $：找不到这个地址"},
      {"silent", silent(), nullptr, Kind::Timeout, "服务器 $ 没有及时回应，请稍后再试"},
      {"http error", bytes(response(502, "Bad Gateway", "oops")), nullptr, Kind::HttpStatus,
       "服务器 $ 出错：HTTP 502 Bad Gateway"},
      {"not json", bytes(response(200, "OK", "<html>hello</html>")), nullptr, Kind::BadReply,
       "服务器 $ 的回应无法识别"},
      {"json without code", bytes(response(200, "OK", "{\"msg\":\"hi\"}")), nullptr, Kind::BadReply,
       "服务器 $ 的回应无法识别"},
      {"success without the record", bytes(response(200, "OK", "{\"code\":0}")), nullptr,
       Kind::BadReply, "服务器 $ 的回应无法识别"},
      {"short body", bytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{}", true), nullptr,
       Kind::Closed, "服务器 $ 中断了连接，请稍后再试"},
      {"hang up", bytes("", true), nullptr, Kind::Closed, "服务器 $ 中断了连接，请稍后再试"},
      {"refusal", bytes(response(200, "OK", "{\"code\":3,\"msg\":\"密码错误\"}")), nullptr,
       Kind::Refusal, "密码错误"},
      {"refusal without text", bytes(response(200, "OK", "{\"code\":7}")), nullptr, Kind::Refusal,
       "服务器 $ 拒绝了请求（代码 7）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = c.reply;
    ScriptedHttpServer server([reply](const gt::net::HttpRequest&, int) { return reply; });
    const std::string host = c.host ? c.host : server.host();
    ApiClient api(gt::net::URL(String::fromUtf8("http://" + host + "/user_api/")));
    // A short deadline for the silent server, through the abort check as the session does.
    const long long start = gt::core::Clock::millis();
    api.abortCheck = [start](bool& abort) {
      if (gt::core::Clock::millis() - start > 500) abort = true;
    };
    User user;
    const bool ok = api.queryCurrentUser(&user);
    ASSERT_FALSE(ok);
    ServiceError error = ServiceError::of(api, ok);
    // An abort at the deadline is how a worker of the session learns of it.
    if (error.kind() == Kind::Cancelled) error = ServiceError(Kind::Timeout, error.address());
    EXPECT_EQ(error.kind(), c.kind);
    std::string expected = c.sentence;
    const size_t at = expected.find('$');
    if (at != std::string::npos) expected.replace(at, 1, host);
    EXPECT_EQ(error.text().toStdString(), expected);
    EXPECT_EQ(error.text().toStdString().find("-1-"), std::string::npos);
  }
}

TEST(ServiceErrorTest, TextFromTheNetworkIsOneBoundedLine) {
  const ServiceError error(Kind::Refusal, u"h:1", 3,
                           String(u"第一行\r\n第二行\x1b[31m") + String(500, u'长'));
  const String text = error.text();
  EXPECT_EQ(text.indexOf(u'\n'), -1);
  EXPECT_EQ(text.indexOf(u'\x1b'), -1);
  EXPECT_LE(text.length(), ServiceError::DETAIL_LIMIT);
  EXPECT_TRUE(text.startsWith(u"第一行  第二行"));
  EXPECT_TRUE(ServiceError().text().isEmpty());
  EXPECT_TRUE(ServiceError().isOk());
}

}  // namespace
}  // namespace webtask
