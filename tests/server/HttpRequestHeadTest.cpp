// How the server reads a request head: header names in any letter case, and every head whose
// body length could be read two ways refused.
#include <gtest/gtest.h>

#include <string>

#include "server/http/HttpRequestHead.h"

namespace gt {
namespace server {
namespace {

// Returns 0 when the head is accepted and an HTTP status code otherwise. The default maxBody of
// 1000 is why a Content-Length of 1000 passes and 1001 gives 413.
int parse(const std::string& head, net::HttpRequest* request, long long* length,
          long long maxBody = 1000) {
  // The heads passed in end without the blank line that closes a head, so parse works on the
  // head's bytes alone.
  return HttpRequestHead::parse(reinterpret_cast<const uint8_t*>(head.data()),
                                static_cast<int>(head.size()), maxBody, request, length);
}

TEST(HttpRequestHeadTest, ReadsNamesInAnyCaseUnderOneSpelling) {
  net::HttpRequest request;
  long long length = -1;
  // Values lose their surrounding spaces ("  x " reads as "x"). An empty value is still stored,
  // and a tab or non-ASCII bytes inside a value are kept as they came.
  ASSERT_EQ(parse("POST /user_api/?a=1 HTTP/1.1\r\nCONTENT-LENGTH: 5\r\nhost:  x \r\n"
                  "x-forwarded-FOR: a\r\nX-Forwarded-For: b\r\nCookie:\r\nX-Text: \xE4\xB8\xAD\tz",
                  &request, &length),
            0);
  EXPECT_EQ(request.method.toStdString(), "POST");
  EXPECT_EQ(request.uri.toStdString(), "/user_api/?a=1");
  EXPECT_EQ(request.version.toStdString(), "HTTP/1.1");
  EXPECT_EQ(length, 5);
  ASSERT_TRUE(request.headers.find(u"Host"));
  EXPECT_EQ(request.headers.find(u"Host")->toStdString(), "x");
  ASSERT_TRUE(request.headers.find(u"X-Forwarded-For"));
  // Both spellings of the repeated name land under one key, joined by "\r\n" in the order they
  // arrived.
  EXPECT_EQ(request.headers.find(u"X-Forwarded-For")->toStdString(), "a\r\nb");
  ASSERT_TRUE(request.headers.find(u"Cookie"));
  EXPECT_TRUE(request.headers.find(u"Cookie")->isEmpty());
  ASSERT_TRUE(request.headers.find(u"X-Text"));
  EXPECT_EQ(request.headers.find(u"X-Text")->toStdString(), "\xE4\xB8\xAD\tz");
  // Content-Length goes into length; the capitalised spelling is not a key of its own.
  EXPECT_FALSE(request.headers.find(u"CONTENT-LENGTH"));

  // The same request object is reused here. A head with only a request line leaves no headers from
  // the previous parse and gives length 0.
  ASSERT_EQ(parse("GET / HTTP/1.0", &request, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(request.headers.count(), 0);
}

// Identical duplicate lengths are accepted. Lengths that differ, lists, signs, hex and a
// Transfer-Encoding beside a length all give 400. A length past the limit gives 413, and so does
// one that overflows 64 bits. A Transfer-Encoding on its own gives 501, whatever its value.
TEST(HttpRequestHeadTest, RefusesAmbiguousFramingAndMalformedHeads) {
  struct Case {
    const char* what;
    std::string head;
    int status;
    // Checked only when status is 0.
    long long length;  // for status 0
  } cases[] = {
      {"same length twice, in two spellings",
       "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5", 0, 5},
      {"length at the body limit", "POST / HTTP/1.1\r\nContent-Length: 1000", 0, 1000},
      {"lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 6", 400, 0},
      {"a list of lengths", "POST / HTTP/1.1\r\nContent-Length: 5, 5", 400, 0},
      {"an empty length beside a number",
       "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length:", 400, 0},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1", 400, 0},
      {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +5", 400, 0},
      {"a hex length", "POST / HTTP/1.1\r\nContent-Length: 0x10", 400, 0},
      {"a length above the limit", "POST / HTTP/1.1\r\nContent-Length: 1001", 413, 0},
      {"a length beyond 64 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999999",
       413, 0},
      {"both framings", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", 400,
       0},
      {"both framings in capitals",
       "POST / HTTP/1.1\r\nTRANSFER-ENCODING: chunked\r\nCONTENT-LENGTH: 5", 400, 0},
      {"a body encoding", "POST / HTTP/1.1\r\ntransfer-encoding: chunked", 501, 0},
      {"an unknown body encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip", 501, 0},
      {"white space before the colon", "POST / HTTP/1.1\r\nContent-Length : 5", 400, 0},
      {"a folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n Content-Length: 5", 400, 0},
      {"a line without a colon", "GET / HTTP/1.1\r\nContent-Length 5", 400, 0},
      {"an empty name", "GET / HTTP/1.1\r\n: 5", 400, 0},
      {"a 0 byte in a value", std::string("GET / HTTP/1.1\r\nX-A: a\0b", 24), 400, 0},
      {"a lone line feed in a value", "GET / HTTP/1.1\r\nX-A: a\nContent-Length: 5", 400, 0},
      {"a lone carriage return", "GET / HTTP/1.1\r\nX-A: a\rContent-Length: 5", 400, 0},
      {"an empty request line", "", 400, 0},
      {"two words", "GET /", 400, 0},
      {"a space in the target", "GET /a b HTTP/1.1", 400, 0},
      {"two spaces", "GET  / HTTP/1.1", 400, 0},
      {"not HTTP/1", "GET / HTTP/2.0", 400, 0},
      {"a control byte in the method", "G\x01T / HTTP/1.1", 400, 0},
  };
  for (const Case& c : cases) {
    net::HttpRequest request;
    // Starting at -1 shows whether an accepted parse really set the length.
    long long length = -1;
    EXPECT_EQ(parse(c.head, &request, &length), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(length, c.length) << c.what;
    }
  }
}

}  // namespace
}  // namespace server
}  // namespace gt
