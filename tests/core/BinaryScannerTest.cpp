// BinaryScanner: reading up to a byte sequence, as the HTTP message parser splits a header block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/BinaryScanner.h"

using gt::core::Binary;
using gt::core::BinaryScanner;

// Each row reads its whole input with repeated readUntil calls and lists the pieces returned. A
// delimiter at the very end yields no trailing empty piece, because the scanner is already at its
// end once that delimiter is consumed.
TEST(BinaryScannerTest, ReadUntilADelimiter) {
  struct Row {
    const char* name;
    std::string input;
    std::string delimiter;
    bool keep;
    std::vector<std::string> pieces;  // successive reads until the end
  };
  // In "overlapping candidates", "aab" first matches at index 1 of "aaab", so the first piece is
  // "a". The position then jumps to 1 + 3 = 4, which is the end, so no second read happens.
  const Row rows[] = {
      {"header lines",
       "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nbody",
       "\r\n",
       false,
       {"HTTP/1.1 200 OK", "A: 1", "", "body"}},
      {"no occurrence gives the rest", "abc", "\r\n", false, {"abc"}},
      {"delimiter at the start", "\r\nx", "\r\n", false, {"", "x"}},
      {"delimiter at the end", "x\r\n", "\r\n", false, {"x"}},
      {"partial delimiter at the end", "x\r", "\r\n", false, {"x\r"}},
      {"overlapping candidates", "aaab", "aab", false, {"a"}},
      {"binary bytes",
       std::string("a\0b\0\0c", 6),
       std::string("\0\0", 2),
       false,
       {std::string("a\0b", 3), "c"}},
      {"empty delimiter gives the rest", "abc", "", false, {"abc"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BinaryScanner s(r.input.data(), static_cast<int>(r.input.size()));
    std::vector<std::string> got;
    // guard caps the loop at 100 reads, so a scanner that stops advancing ends the loop instead of
    // hanging.
    for (int guard = 0; !s.isEnd() && guard < 100; ++guard)
      got.push_back(s.readUntil(Binary::fromStdString(r.delimiter), r.keep).toStdString());
    EXPECT_EQ(got, r.pieces);
    EXPECT_EQ(s.getPosition(), s.length());
  }
}

// With keep set to true, the read returns the text before "\r\n\r\n" and leaves the position on
// the delimiter. "key: value" is 10 bytes, so the position is 10, and find reports "rest" at 10 +
// 4 = 14 as a buffer offset.
TEST(BinaryScannerTest, KeepDelimiterStopsAtIt) {
  const std::string text = "key: value\r\n\r\nrest";
  BinaryScanner s(text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(s.readUntil("\r\n\r\n", true).toStdString(), "key: value");
  EXPECT_EQ(s.getPosition(), 10);
  EXPECT_EQ(s.find(Binary::fromStdString("rest")), 14);
  s.skip(4);
  EXPECT_EQ(s.rest().toStdString(), "rest");
  // skip and setPosition clamp to [0, length] instead of failing: +1000 lands on the end, -1000 on
  // 0, and 99 on length.
  s.skip(1000);
  EXPECT_TRUE(s.isEnd());
  s.skip(-1000);
  EXPECT_EQ(s.getPosition(), 0);
  s.setPosition(99);
  EXPECT_EQ(s.getPosition(), s.length());
}

// Null data with a length of 5 and real data with a length of 0 both count as empty. Each of these
// scanners is at its end at once, readUntil returns an empty Binary, and find returns -1.
TEST(BinaryScannerTest, EmptyInputs) {
  for (BinaryScanner s : {BinaryScanner(), BinaryScanner(nullptr, 5), BinaryScanner("x", 0),
                          BinaryScanner(Binary())}) {
    EXPECT_TRUE(s.isEnd());
    EXPECT_TRUE(s.readUntil("\n").isEmpty());
    EXPECT_EQ(s.find(Binary::fromStdString("\n")), -1);
  }
}
