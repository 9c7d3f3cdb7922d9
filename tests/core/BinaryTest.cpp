// Storage and editing rules of Binary.
#include <gtest/gtest.h>

#include "core/lang/Binary.h"
#include "core/lang/OutOfRangeException.h"

using gt::core::Binary;
using gt::core::OutOfRangeException;

namespace {

// Two default Binary objects share one data pointer. Editing calls that leave a Binary empty keep
// its capacity at 0, and c_str still points at a 0 byte.
TEST(BinaryStorage, SharedEmptyGrowthAndTerminator) {
  Binary a;
  Binary b;
  EXPECT_EQ(a.data(), b.data());
  a.clear();
  a.truncate(0);
  a.resize(0);
  a.erase(0, 3);
  EXPECT_EQ(a.c_str()[0], 0);
  EXPECT_EQ(a.capacity(), 0);

  // Each requested size is rounded up to a capacity of the form 2^k - 1, never below 31: 1 gives
  // 31, 32 gives 63 and 100 gives 127.
  const struct {
    int reserve, capacity;
  } cases[] = {{1, 31}, {31, 31}, {32, 63}, {64, 127}, {100, 127}};
  for (const auto& c : cases) {
    Binary s;
    s.reserve(c.reserve);
    EXPECT_EQ(s.capacity(), c.capacity) << c.reserve;
  }
  Binary t("abc");
  t.append(40, 'x');
  EXPECT_EQ(t.length(), 43);
  EXPECT_EQ(t.c_str()[43], 0);  // always 0-terminated after the counted bytes
  t.truncate(2);
  EXPECT_STREQ(t.c_str(), "ab");
  // A copy gets its own buffer, while a moved-from Binary is left with length and capacity 0.
  Binary copy(t);
  EXPECT_NE(copy.data(), t.data());
  Binary moved(std::move(copy));
  EXPECT_EQ(moved, t);
  EXPECT_EQ(copy.length(), 0);  // NOLINT: moved-from state is specified
  EXPECT_EQ(copy.capacity(), 0);
}

TEST(BinaryEdit, AppendInsertEraseAndRanges) {
  const int zero = 0;  // a literal 0 would also read as a null pointer
  Binary b;
  b.append("ab").append(Binary("cd")).append("ef", 1).append(static_cast<uint8_t>('g'));
  // A null pointer, a count of 0 and a negative count each append nothing. Only the two '!' bytes
  // land here, giving "abcdeg!!".
  b.append(nullptr, 5).append("zz", 0).append("zz", -1).append(2, '!').append(zero, '?');
  EXPECT_EQ(b.toStdString(), "abcdeg!!");
  // The source lies inside the buffer being grown, so "bcd" must be read from positions 1 to 3
  // before any reallocation frees them.
  b.append(b.data() + 1, 3);  // from its own bytes
  EXPECT_EQ(b.toStdString(), "abcdeg!!bcd");
  b.assign(b.data() + 2, 3);
  EXPECT_EQ(b.toStdString(), "cde");
  b.resize(5, '-');
  EXPECT_EQ(b.toStdString(), "cde--");
  // A negative size empties the Binary instead of throwing.
  b.resize(-1);
  EXPECT_TRUE(b.isEmpty());

  const Binary base("abcdef");
  // A negative start is moved to 0 without shortening the length, so mid(-2, 3) is "abc". A start
  // past the end or a negative length gives an empty result.
  EXPECT_EQ(base.mid(-2, 3).toStdString(), "abc");
  EXPECT_EQ(base.mid(4, 99).toStdString(), "ef");
  EXPECT_EQ(base.mid(9, 1).toStdString(), "");
  EXPECT_EQ(base.mid(1, -1).toStdString(), "");
  EXPECT_EQ(base.left(2).toStdString(), "ab");
  EXPECT_EQ(base.right(2).toStdString(), "ef");

  Binary e("abcdef");
  // insert clamps the position into [0, length]. When a Binary is inserted into itself, its
  // content before the call is used: "<abcdef>" lands after "<a".
  EXPECT_EQ(e.insert(-1, Binary("<")).toStdString(), "<abcdef");
  EXPECT_EQ(e.insert(99, Binary(">")).toStdString(), "<abcdef>");
  EXPECT_EQ(e.insert(2, e).toStdString(), "<a<abcdef>bcdef>");
  // erase(1, 9) removes indices 1 to 9 of "<a<abcdef>bcdef>". erase(7, 1) at length 7 changes
  // nothing. erase(-3, 1) treats the start as 0 and still removes one byte.
  EXPECT_EQ(e.erase(1, 9).toStdString(), "<bcdef>");
  EXPECT_EQ(e.erase(7, 1).toStdString(), "<bcdef>");
  EXPECT_EQ(e.erase(-3, 1).toStdString(), "bcdef>");
  EXPECT_EQ(e.erase(3, 99).toStdString(), "bcd");
}

// Unlike mid and insert, a search start of -1 or of length returns -1 instead of being clamped. An
// empty needle also returns -1, and lastIndexOf(c, 2) searches backward from index 2.
TEST(BinarySearch, BytesAndSequences) {
  const Binary b("abcabc");
  EXPECT_EQ(b.indexOf('b'), 1);
  EXPECT_EQ(b.indexOf('b', 2), 4);
  EXPECT_EQ(b.indexOf('b', -1), -1);
  EXPECT_EQ(b.indexOf('b', 6), -1);
  EXPECT_EQ(b.indexOf('z'), -1);
  EXPECT_EQ(b.lastIndexOf('a'), 3);
  EXPECT_EQ(b.lastIndexOf('a', 2), 0);
  EXPECT_EQ(b.lastIndexOf('z'), -1);
  EXPECT_EQ(b.indexOf(Binary("ca")), 2);
  EXPECT_EQ(b.indexOf(Binary("bc"), 2), 4);
  EXPECT_EQ(b.indexOf(Binary()), -1);
  EXPECT_EQ(b.indexOf(Binary("abcabcx")), -1);
  EXPECT_EQ(b.lastIndexOf(Binary("abc")), 3);
  EXPECT_EQ(b.lastIndexOf(Binary("x")), -1);
  EXPECT_EQ(Binary().indexOf('a'), -1);
  // Bytes are compared as bytes: a 0 inside the buffer is an ordinary byte.
  Binary withZero("a", 1);
  withZero.append(static_cast<uint8_t>(0)).append("b");
  EXPECT_EQ(withZero.length(), 3);
  EXPECT_EQ(withZero.indexOf('b'), 2);
  // Equality counts the embedded 0, so "a\0b" differs from "a".
  EXPECT_NE(withZero, Binary("a"));
}

TEST(BinaryAccess, OutOfRangeThrows) {
  Binary b("xy");
  EXPECT_EQ(b[1], 'y');
  b[0] = 'z';
  EXPECT_EQ(b.toStdString(), "zy");
  // Both at and operator[] check bounds, and operator[] does so for writes as well as reads.
  for (int index : {-1, 2}) {
    EXPECT_THROW(b.at(index), OutOfRangeException);
    EXPECT_THROW(b[index] = 1, OutOfRangeException);
  }
  try {
    Binary().at(0);
    FAIL();
  } catch (const OutOfRangeException& e) {
    // The message gives the index and the half-open range [0, length).
    EXPECT_EQ(e.getMessage(), u"OutOfRangeException. Index 0 out of range [0, 0)");
  }
}

}  // namespace
