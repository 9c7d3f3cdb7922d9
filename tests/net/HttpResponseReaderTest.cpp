/*
 * Runs a table of raw HTTP response streams through the incremental response reader and checks
 * which responses it hands to onResponse and whether it fails. run feeds an input in the given
 * pieces and optionally calls finish to model the peer closing. check then compares that outcome
 * with the table row. The main test feeds every row whole, byte by byte and split into two pieces
 * at each offset, so the result must not depend on where the bytes break, except in rows marked
 * wholeOnly. Further tests cover repeated headers, the reset of the current response after
 * completion and a failure that persists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http/HttpResponseReader.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::HttpResponse;
using gt::net::HttpResponseReader;

namespace {

// One expected response: the reason is compared as UTF-8 text, the content as raw bytes.
struct Expected {
  int code;
  std::string reason;
  std::string content;
};

// The field order matters for the brace rows below: limit is seventh, so a row that sets it must
// also spell out wholeOnly.
struct ReaderCase {
  const char* name;
  std::string input;
  bool closeAtEnd;  // the peer closes after the input
  std::vector<Expected> responses;
  bool failed;
  // Such rows are fed only whole.
  bool wholeOnly = false;  // the result depends on what arrives together
  // Handed to the reader as its first argument; rows at 1024 or 1000 show it capping the body,
  // whether given as a length, as chunks or as bytes until close.
  int limit = 1 << 20;
};

struct Outcome {
  std::vector<HttpResponse> responses;
  bool failed = false;
};

// Feeds the input in the given pieces (sizes summing to its length).
Outcome run(const ReaderCase& c, const std::vector<int>& pieces) {
  Outcome out;
  HttpResponseReader reader(c.limit, 10240);
  // Each response is copied out, because the reader starts a fresh current response once one
  // completes.
  reader.onResponse = [&](HttpResponse& r) { out.responses.push_back(r); };
  int pos = 0;
  for (int n : pieces) {
    // A false return marks failure, but the remaining pieces are still fed, so a reader that
    // recovered would show up in the response count.
    if (!reader.feed(c.input.data() + pos, n)) out.failed = true;
    pos += n;
  }
  // Bodies with neither a length nor chunked encoding complete only here.
  if (c.closeAtEnd) reader.finish();
  // isFailed also catches a failure raised inside finish, whose result is not checked.
  out.failed = out.failed || reader.isFailed();
  return out;
}

void check(const ReaderCase& c, const Outcome& got, const std::string& how) {
  SCOPED_TRACE(std::string(c.name) + " fed " + how);
  EXPECT_EQ(got.failed, c.failed);
  // ASSERT stops the field comparison when the counts differ, so the loop never indexes past the
  // shorter list.
  ASSERT_EQ(got.responses.size(), c.responses.size());
  for (size_t i = 0; i < c.responses.size(); ++i) {
    EXPECT_EQ(got.responses[i].statusCode, c.responses[i].code);
    EXPECT_EQ(got.responses[i].reason, String::fromUtf8(c.responses[i].reason));
    EXPECT_EQ(got.responses[i].content.toStdString(), c.responses[i].content);
  }
}

std::string repeat(char c, int n) {
  return std::string(static_cast<size_t>(n), c);
}

std::vector<ReaderCase> cases() {
  // With its "X-Big: " prefix this header line is longer than MAX_HEADER_BYTES; its first
  // MAX_HEADER_BYTES characters form the longest block the reader accepts.
  const std::string bigHeader = "X-Big: " + repeat('a', HttpResponseReader::MAX_HEADER_BYTES);
  // A status line followed directly by the empty line gives an empty body, while any header
  // without a length leaves the body running until close. A malformed status line still yields a
  // response with code 0, and an oversized length, chunk, chunk-size line, status line or header
  // block fails the stream.
  return {
      {"length body",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       false,
       {{200, "OK", "hello"}},
       false},
      {"zero length completes at once",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
       false,
       {{200, "OK", ""}},
       false},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       false,
       {{200, "OK", "hello"}},
       false},
      {"several chunks then a second response",
       "HTTP/1.1 201 Made It\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n"
       "0\r\n\r\nHTTP/1.1 404 Not Found\r\nConnection: keep-alive\r\n\r\n",
       false,
       {{201, "Made It", "abc0123456789"}, {404, "Not Found", ""}},
       false},
      {"no headers means no body",
       "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
       false,
       {{204, "No Content", ""}, {200, "OK", ""}},
       false},
      {"body until close",
       "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nall of\r\nthis",
       true,
       {{200, "OK", "all of\r\nthis"}},
       false},
      {"body until close never ends without a close",
       "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nab",
       false,
       {},
       false},
      // Names match exactly: a lower-case length is no length, so the body runs until close.
      {"lower-case length header",
       "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabcdef",
       true,
       {{200, "OK", "abcdef"}},
       false},
      {"malformed status line",
       "garbage\r\nConnection: keep-alive\r\n\r\n",
       false,
       {{0, "", ""}},
       false},
      {"non-numeric code",
       "HTTP/1.1 abc reason text\r\n\r\n",
       false,
       {{0, "reason text", ""}},
       false},
      // A length body takes everything buffered: the response behind it is swallowed.
      {"length body swallows what follows",
       "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\n\r\n",
       false,
       {{200, "OK", "xHTTP/1.1 200 OK\r\n\r\n"}},
       false,
       true},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, {}, true},
      {"absurd length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false, {}, true},
      {"length above the limit",
       "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n",
       false,
       {},
       true,
       false,
       1024},
      {"negative chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n",
       false,
       {},
       true},
      {"absurd chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\n",
       false,
       {},
       true},
      {"chunks adding up past the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n200\r\n" + repeat('a', 512) +
           "\r\n200\r\n",
       false,
       {},
       true,
       false,
       1000},
      {"endless chunk-size line",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
           repeat('0', HttpResponseReader::MAX_CHUNK_LINE + 2),
       false,
       {},
       true},
      {"longest chunk-size line",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
           repeat('0', HttpResponseReader::MAX_CHUNK_LINE) + "\r\n\r\n",
       false,
       {{200, "OK", ""}},
       false},
      {"endless status line",
       repeat('H', HttpResponseReader::MAX_HEADER_BYTES + 2),
       false,
       {},
       true},
      {"header block too long", "HTTP/1.1 200 OK\r\n" + bigHeader + "\r\n\r\n", false, {}, true},
      {"header block at the bound",
       "HTTP/1.1 200 OK\r\n" + bigHeader.substr(0, HttpResponseReader::MAX_HEADER_BYTES) +
           "\r\n\r\n",
       true,
       {{200, "OK", ""}},
       false},
      {"until-close body past the limit",
       "HTTP/1.1 200 OK\r\nServer: t\r\n\r\n" + repeat('b', 2000),
       true,
       {},
       true,
       false,
       1024},
  };
}

}  // namespace

TEST(HttpResponseReaderTest, SameResultHoweverTheBytesAreSplit) {
  for (const ReaderCase& c : cases()) {
    const int n = static_cast<int>(c.input.size());
    check(c, run(c, {n}), "whole");
    if (c.wholeOnly) continue;
    // One piece of one byte for each input byte.
    std::vector<int> bytes(static_cast<size_t>(n), 1);
    check(c, run(c, bytes), "byte by byte");
    // Every two-piece split of the small inputs; the large ones at a stride.
    const int stride = n < 4096 ? 1 : 997;
    for (int at = 1; at < n; at += stride) {
      // The first failure ends the whole test, including the cases not yet run, instead of
      // repeating the same mismatch at every offset.
      if (::testing::Test::HasFailure()) return;
      check(c, run(c, {at, n - at}), "split at " + std::to_string(at));
    }
  }
}

TEST(HttpResponseReaderTest, RepeatedHeadersAreJoinedInArrivalOrder) {
  HttpResponseReader reader(1 << 20, 10240);
  std::vector<HttpResponse> got;
  reader.onResponse = [&](HttpResponse& r) { got.push_back(r); };
  std::string input =
      "HTTP/1.1 302 Found\r\nSet-Cookie: a=1; path=/\r\nLocation:   /next  \r\n"
      "Set-Cookie: b=2\r\nContent-Length: 0\r\n\r\n";
  ASSERT_TRUE(reader.feed(input.data(), static_cast<int>(input.size())));
  ASSERT_EQ(got.size(), 1u);
  // Both Set-Cookie values survive, joined by CRLF in arrival order: the same form in which the
  // capsulator writes one header as several lines.
  EXPECT_EQ(got[0].headers.get(u"Set-Cookie"), String(u"a=1; path=/\r\nb=2"));
  // Spaces around the value are trimmed.
  EXPECT_EQ(got[0].headers.get(u"Location"), String(u"/next"));
  EXPECT_EQ(got[0].version, String(u"HTTP/1.1"));
  // After completion the reader starts over with a clean response.
  EXPECT_EQ(reader.current().statusCode, -1);
  EXPECT_TRUE(reader.current().headers.isEmpty());
}

TEST(HttpResponseReaderTest, FailedStreamStaysFailed) {
  HttpResponseReader reader(1 << 20, 10240);
  int calls = 0;
  reader.onResponse = [&](HttpResponse&) { ++calls; };
  std::string bad = "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n";
  EXPECT_FALSE(reader.feed(bad.data(), static_cast<int>(bad.size())));
  std::string good = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  // A well-formed response after the failure is still refused, and finish delivers nothing either.
  EXPECT_FALSE(reader.feed(good.data(), static_cast<int>(good.size())));
  reader.finish();
  EXPECT_EQ(calls, 0);
}
