/*
 * Checks the HTTP framing helper that writes request lines, status lines, header blocks and chunks
 * into a shared StreamBuffer, and reads the same units back out of it. Each write is checked by
 * draining the buffer and comparing the exact bytes. Reads get their input in pieces through put,
 * so each read must return false, consuming nothing, until its whole unit is buffered.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/http/HttpCapsulator.h"

using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::StreamBuffer;
using gt::core::String;
using gt::net::HttpCapsulator;

namespace {

// Takes everything buffered, so each comparison sees only the bytes of the latest write.
std::string drain(StreamBuffer& sb) {
  Binary out;
  if (sb.available() > 0) sb.read(out, sb.available());
  return out.toStdString();
}

// ASSERT_TRUE inside a void helper ends only this helper on a refused write; the calling test goes
// on and fails at its next expectation.
void put(StreamBuffer& sb, const std::string& bytes) {
  ASSERT_TRUE(sb.write(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace

TEST(HttpCapsulatorTest, WritesLinesHeadersAndChunks) {
  // The first argument is the byte limit, as the limit test shows; a megabyte leaves every write
  // here far below it.
  StreamBuffer sb(1 << 20, 1024);
  HttpCapsulator cap(&sb);
  ASSERT_TRUE(cap.writeRequestLine(u"GET", u"/a?b=1", u"HTTP/1.1"));
  EXPECT_EQ(drain(sb), "GET /a?b=1 HTTP/1.1\r\n");
  ASSERT_TRUE(cap.writeStatusLine(u"HTTP/1.1", 404, u"Not Found"));
  EXPECT_EQ(drain(sb), "HTTP/1.1 404 Not Found\r\n");

  // A value holding two cookies becomes two lines; an empty value none.
  Dictionary<String> headers;
  headers.set(u"Set-Cookie", u"a=1\r\nb=2");
  ASSERT_TRUE(cap.writeHeaders(headers));
  EXPECT_EQ(drain(sb), "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
  headers.clear();
  headers.set(u"Cookie", u"");
  ASSERT_TRUE(cap.writeHeaders(headers));
  EXPECT_EQ(drain(sb), "\r\n");

  // 255 bytes give the size line "ff": lower-case hexadecimal with no padding.
  ASSERT_TRUE(cap.writeChunk(Binary(std::string(255, 'x').c_str())));
  EXPECT_EQ(drain(sb), "ff\r\n" + std::string(255, 'x') + "\r\n");
  ASSERT_TRUE(cap.writeChunk(Binary()));
  EXPECT_EQ(drain(sb), "0\r\n\r\n");
}

TEST(HttpCapsulatorTest, WriteRefusedWholeAboveTheLimit) {
  // With a 10-byte limit the 26-byte request line is refused whole, exactly 10 raw bytes fit, and
  // one byte more is refused.
  StreamBuffer sb(10, 1024);
  HttpCapsulator cap(&sb);
  EXPECT_FALSE(cap.writeRequestLine(u"POST", u"/long/path", u"HTTP/1.1"));
  EXPECT_TRUE(sb.isEmpty());
  EXPECT_TRUE(cap.writeRaw(Binary("0123456789")));
  EXPECT_FALSE(cap.writeRaw(Binary("x")));
}

TEST(HttpCapsulatorTest, ReadsNothingUntilComplete) {
  StreamBuffer sb(1 << 20, 1024);
  HttpCapsulator cap(&sb);
  String a, b, c;
  int code = 0;
  // A CR without its LF does not end the line, so the read fails.
  put(sb, "POST /x HTTP/1.1\r");
  EXPECT_FALSE(cap.readRequestLine(&a, &b, &c));
  put(sb, "\nHost: h:1\r\nContent-Length: 3\r\n\r");
  ASSERT_TRUE(cap.readRequestLine(&a, &b, &c));
  EXPECT_EQ(a, String(u"POST"));
  EXPECT_EQ(b, String(u"/x"));
  EXPECT_EQ(c, String(u"HTTP/1.1"));
  Dictionary<String> headers;
  EXPECT_FALSE(cap.readHeaders(&headers));
  put(sb, "\nab");
  ASSERT_TRUE(cap.readHeaders(&headers));
  EXPECT_EQ(headers.get(u"Host"), String(u"h:1"));
  Binary body;
  // Only "ab" is buffered after the header block, 2 bytes against a minimum of 3, so the read
  // fails.
  EXPECT_FALSE(cap.readContent(&body, 3));
  put(sb, "cde");
  // Everything buffered goes into the content, not only the minimum.
  ASSERT_TRUE(cap.readContent(&body, 3));
  EXPECT_EQ(body.toStdString(), "abcde");
  // A minimum of -1 on an empty buffer succeeds and gives an empty body.
  EXPECT_TRUE(cap.readContent(&body, -1));
  EXPECT_TRUE(body.isEmpty());

  // A status line without a reason still parses; the reason comes back empty.
  put(sb, "HTTP/1.1 200\r\n");
  ASSERT_TRUE(cap.readStatusLine(&a, &code, &c));
  EXPECT_EQ(code, 200);
  EXPECT_EQ(c, String());
}

TEST(HttpCapsulatorTest, ChunkRules) {
  StreamBuffer sb(1 << 20, 1024);
  HttpCapsulator cap(&sb);
  Binary out;
  // The size line "5" calls for 3 + 5 + 2 = 10 bytes before the chunk can be read.
  put(sb, "5\r\nhel");
  EXPECT_FALSE(cap.readChunk(&out));
  put(sb, "lo\r");
  EXPECT_FALSE(cap.readChunk(&out));  // the 2 bytes after the data are needed too
  put(sb, "\n");
  ASSERT_TRUE(cap.readChunk(&out));
  EXPECT_EQ(out.toStdString(), "hello");
  EXPECT_TRUE(sb.isEmpty());

  put(sb, "A\r\n0123456789XY");  // the 2 trailing bytes are skipped unchecked
  ASSERT_TRUE(cap.readChunk(&out));
  EXPECT_EQ(out.toStdString(), "0123456789");

  // peekChunkSize reports the negative size, but readChunk refuses it and leaves all 9 bytes in
  // place.
  put(sb, "-3\r\nabc\r\n");
  long long size = 0;
  ASSERT_TRUE(cap.peekChunkSize(&size));
  EXPECT_EQ(size, -3);
  EXPECT_FALSE(cap.readChunk(&out));
  EXPECT_EQ(sb.available(), 9);  // nothing consumed
}
