// StreamBuffer: the limit, refusal of a write that can never fit, consumption and compaction.
#include <gtest/gtest.h>

#include <string>

#include "core/io/StreamBuffer.h"

using gt::core::Binary;
using gt::core::StreamBuffer;

namespace {
Binary bytes(const std::string& s) {
  return Binary::fromStdString(s);
}
std::string unread(const StreamBuffer& sb) {
  return std::string(reinterpret_cast<const char*>(sb.data()), static_cast<size_t>(sb.available()));
}
}  // namespace

TEST(StreamBufferTest, WriteCompactsWhenThatMakesRoomAndRefusesWhatCanNeverFit) {
  struct Row {
    int write;
    bool accepted;
    std::string after;
  };
  const Row rows[] = {
      {7, true, "fghABCDEFG"},  // 3 unread + 7 = 10: fits after dropping the 5 read bytes
      {8, false, "fgh"},        // 3 + 8 = 11: refused, nothing kept
      {2, true, "fghAB"},       // fits without compaction
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.write);
    StreamBuffer sb(10, 1 << 20);
    ASSERT_TRUE(sb.write(bytes("abcdefgh")));
    sb.skip(5);
    EXPECT_EQ(sb.write(bytes(std::string("ABCDEFGH").substr(0, r.write))), r.accepted);
    EXPECT_EQ(unread(sb), r.after);
  }
}

TEST(StreamBufferTest, LimitsAndEmptyWrites) {
  StreamBuffer none(0, 0);
  EXPECT_TRUE(none.write(Binary()));
  EXPECT_FALSE(none.write(bytes("x")));
  StreamBuffer negative(-5, -5);
  EXPECT_EQ(negative.getLimit(), 0);
  EXPECT_EQ(negative.getCompactThreshold(), 0);

  StreamBuffer sb(4, 100);
  EXPECT_TRUE(sb.write(bytes("abcd")));
  EXPECT_FALSE(sb.write(bytes("e")));
  EXPECT_EQ(unread(sb), "abcd");
  StreamBuffer huge(2147483647, 0);  // the limit sum must not overflow
  EXPECT_TRUE(huge.write(bytes("abc")));
}

TEST(StreamBufferTest, PeekReadSkipAndDropLast) {
  StreamBuffer sb(100, 100);
  Binary out = bytes("old");
  EXPECT_FALSE(sb.peek(out, 3));  // nothing unread
  EXPECT_FALSE(sb.peek(out, -1));
  EXPECT_TRUE(sb.peek(out, 0));
  EXPECT_TRUE(out.isEmpty());

  ASSERT_TRUE(sb.write(bytes("hello world")));
  ASSERT_TRUE(sb.peek(out, 5));
  EXPECT_EQ(out.toStdString(), "hello");
  EXPECT_EQ(sb.available(), 11);
  ASSERT_TRUE(sb.read(out, 6));
  EXPECT_EQ(out.toStdString(), "hello ");
  ASSERT_TRUE(sb.peek(out, 50));  // more than there is: what is there
  EXPECT_EQ(out.toStdString(), "world");

  sb.skip(0);
  sb.skip(-4);
  EXPECT_EQ(unread(sb), "world");
  sb.dropLast(2);
  EXPECT_EQ(unread(sb), "wor");
  sb.dropLast(0);
  EXPECT_EQ(unread(sb), "wor");
  sb.dropLast(3);
  EXPECT_TRUE(sb.isEmpty());

  ASSERT_TRUE(sb.write(bytes("abc")));
  ASSERT_TRUE(sb.read(out, 10));  // reading past the end empties the buffer
  EXPECT_EQ(out.toStdString(), "abc");
  EXPECT_TRUE(sb.isEmpty());
  EXPECT_FALSE(sb.read(out, 1));
}

TEST(StreamBufferTest, CompactionKeepsTheBytesAndReleasesBigArrays) {
  // Under the threshold the array is reused in place.
  StreamBuffer small(1 << 20, 1 << 20);
  ASSERT_TRUE(small.write(Binary(5000, 'a')));
  ASSERT_TRUE(small.write(bytes("tail")));
  const int capacity = small.capacity();
  small.skip(5000);
  small.compact();
  EXPECT_EQ(unread(small), "tail");
  EXPECT_EQ(small.capacity(), capacity);

  // Over the threshold the rest moves into a right-sized array.
  StreamBuffer big(1 << 20, 64);
  ASSERT_TRUE(big.write(Binary(5000, 'a')));
  ASSERT_TRUE(big.write(bytes("tail")));
  big.skip(5000);
  big.compact();
  EXPECT_EQ(unread(big), "tail");
  EXPECT_LE(big.capacity(), 64);

  // Consuming everything shrinks a big array.
  ASSERT_TRUE(big.write(Binary(5000, 'b')));
  big.skip(big.available());
  EXPECT_TRUE(big.isEmpty());
  EXPECT_LE(big.capacity(), 64);
}

TEST(StreamBufferTest, ManySmallWritesAndReadsKeepTheStreamIntact) {
  StreamBuffer sb(64, 16);
  std::string sent, received;
  Binary out;
  for (int i = 0; i < 2000; ++i) {
    std::string chunk(static_cast<size_t>(i % 13 + 1), static_cast<char>('a' + i % 26));
    if (sb.write(bytes(chunk))) sent += chunk;
    if (i % 3 == 0 && sb.read(out, i % 17 + 1)) received += out.toStdString();
    ASSERT_LE(sb.available(), 64);
  }
  while (sb.read(out, 7)) received += out.toStdString();
  EXPECT_EQ(received, sent);
}

TEST(StreamBufferTest, AStreamThatNeverDrainsStaysNearItsUnreadBytes) {
  // Every write leaves a few unread bytes behind, so the buffer is never empty; the consumed
  // bytes must still go, or the array grows to the limit.
  StreamBuffer sb(16 * 1024 * 1024, 10240);
  Binary out;
  ASSERT_TRUE(sb.write(Binary(5, 'x')));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(sb.write(Binary(1000, 'x')));
    ASSERT_TRUE(sb.read(out, 1000));
    ASSERT_EQ(sb.available(), 5);
  }
  EXPECT_LE(sb.capacity(), 4096);
}
