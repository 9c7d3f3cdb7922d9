// Any: strict access, lenient conversions and value semantics; Type names; Exception text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/lang/Any.h"
#include "core/lang/BadAnyCastException.h"
#include "core/lang/OutOfRangeException.h"
#include "core/lang/Type.h"

using gt::core::Any;
using gt::core::Array;
using gt::core::BadAnyCastException;
using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::Exception;
using gt::core::OutOfRangeException;
using gt::core::String;
using gt::core::Type;

namespace {

// Strict access needs the exact held type, and the failure message names the held type first and
// the requested one second.
TEST(AnyStrict, ExactTypeOnlyAndMessageNamesBothTypes) {
  Any big(5LL);
  EXPECT_EQ(big.as<long long>(), 5);
  try {
    big.as<int>();
    FAIL();
  } catch (const BadAnyCastException& e) {
    EXPECT_EQ(e.getMessage(), u"BadAnyCastException. Can not cast long long to int");
  }
  Any small(static_cast<signed char>(5));  // how JSON holds a 5
  EXPECT_THROW(small.as<int>(), BadAnyCastException);
  Any null;
  EXPECT_TRUE(null.isNull());
  // A default Any holds nothing and reports void as its type.
  EXPECT_EQ(null.type(), Type::of<void>());
  try {
    null.as<String>();
    FAIL();
  } catch (const BadAnyCastException& e) {
    EXPECT_EQ(e.getMessage(), u"BadAnyCastException. Can not cast void to gt::core::String");
  }
  // Writing through strict access changes the held value.
  Any text(String(u"a"));
  text.as<String>().append(u"b");
  EXPECT_EQ(text.as<String>(), u"ab");
  // A UTF-16 literal is stored as a String.
  EXPECT_EQ(Any(u"x").type(), Type::of<String>());
  // A narrow literal is stored as a String decoded from UTF-8.
  EXPECT_EQ(Any("utf8 \xE4\xB8\xAD").as<String>(), u"utf8 \u4E2D");  // not a bool
}

// Each row gives the expected toString, toBool, toInt and toLongLong of one held value.
TEST(AnyLenient, ConversionTable) {
  Dictionary<Any> object;
  object[u"k"] = 1;
  const struct {
    Any value;
    const char16_t* text;
    bool flag;
    int asInt;
    long long asLongLong;
  } cases[] = {
      {Any(), u"", false, 0, 0},
      {Any(static_cast<signed char>(-5)), u"-5", true, -5, -5},
      {Any(static_cast<short>(300)), u"300", true, 300, 300},
      {Any(0), u"0", false, 0, 0},
      {Any(5000000000LL), u"5000000000", true, 705032704, 5000000000LL},
      {Any(0.5), u"0.5", true, 0, 0},
      {Any(-2.9), u"-2.9", true, -2, -2},
      {Any(true), u"true", true, 1, 1},
      {Any(false), u"false", false, 0, 0},
      {Any(String(u"TRUE")), u"TRUE", true, 0, 0},
      {Any(String(u"yes")), u"yes", false, 0, 0},
      {Any(String(u" 42x")), u" 42x", false, 42, 42},
      {Any(String(u"9999999999")), u"9999999999", false, 2147483647, 9999999999LL},
      {Any(Binary("true")), u"true", true, 0, 0},
      {Any(Binary("17")), u"17", false, 17, 17},
      {Any(Array<Any>{1, 2}), u"", false, 0, 0},
      {Any(object), u"", false, 0, 0},
  };
  // Worked rows: 5000000000 as int keeps its low 32 bits, 5000000000 - 4294967296 = 705032704;
  // -2.9 truncates toward zero to -2; text "9999999999" clamps to 2147483647 as int but parses
  // fully as long long; " 42x" reads 42 past the leading space and stops at x; text "TRUE" is true
  // but "yes" and "17" are false; containers convert to empty and zero.
  for (const auto& c : cases) {
    // The rows have no names, so each failure is labelled with the held type's name.
    SCOPED_TRACE(c.value.type().getName().toStdString());
    EXPECT_EQ(c.value.toString(), c.text);
    EXPECT_EQ(c.value.toBool(), c.flag);
    EXPECT_EQ(c.value.toInt(), c.asInt);
    EXPECT_EQ(c.value.toLongLong(), c.asLongLong);
  }
  // Doubles outside the integer range (and NaN) convert without undefined behaviour.
  EXPECT_EQ(Any(1e300).toInt(), 2147483647);
  // Out-of-range doubles saturate to the nearest limit, and NaN gives 0.
  EXPECT_EQ(Any(-1e300).toLongLong(), std::numeric_limits<long long>::min());
  EXPECT_EQ(Any(std::nan("")).toInt(), 0);
  EXPECT_DOUBLE_EQ(Any(String(u"2.5")).toDouble(), 2.5);
  EXPECT_DOUBLE_EQ(Any(7).toDouble(), 7.0);
}

// Copying copies nested containers: appending through b leaves the list in a with its 3 items.
TEST(AnyValue, CopiesAreDeepAndEqualityComparesTypeAndValue) {
  Dictionary<Any> inner;
  inner[u"list"] = Array<Any>{1, String(u"two"), Any()};
  Any a(inner);
  Any b(a);
  b.as<Dictionary<Any>>()[u"list"].as<Array<Any>>().append(3);
  EXPECT_EQ(a.as<Dictionary<Any>>()[u"list"].as<Array<Any>>().count(), 3);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(Any(1), Any(1LL));  // same number, different held type
  EXPECT_EQ(Any(), Any());
  // A null Any equals only another null Any, never a zero.
  EXPECT_NE(Any(), Any(0));
  Any moved(std::move(b));
  EXPECT_TRUE(b.isNull());  // NOLINT: moved-from Any is null
  EXPECT_EQ(moved, a);
  // clear returns an Any to null.
  moved.clear();
  EXPECT_TRUE(moved.isNull());
  // swap exchanges the held values, null included.
  a.swap(moved);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(moved.is<Dictionary<Any>>());
}

// A message is the class name, then ". " and the detail when there is one; what() gives the same
// text as narrow characters.
TEST(ExceptionText, MessagesAndToText) {
  OutOfRangeException e(5, 3);
  EXPECT_EQ(e.getMessage(), u"OutOfRangeException. Index 5 out of range [0, 3)");
  EXPECT_STREQ(e.what(), "OutOfRangeException. Index 5 out of range [0, 3)");
  EXPECT_EQ(OutOfRangeException().getMessage(), u"OutOfRangeException");
  EXPECT_EQ(BadAnyCastException().getMessage(), u"BadAnyCastException");
  // To-text names the dynamic type, also through a base reference.
  const Exception& base = e;
  // toString prefixes the fully qualified dynamic type name in brackets.
  EXPECT_EQ(base.toString(), u"[GT Exception: gt::core::OutOfRangeException] " + e.getMessage());
  EXPECT_EQ(Exception(u"plain").toString(), u"[GT Exception: gt::core::Exception] plain");
  // A default Type is void, and names are fully qualified, template arguments included.
  EXPECT_EQ(Type().getName(), u"void");
  EXPECT_EQ(Type::of<Dictionary<Any>>().getName(), u"gt::core::Dictionary<gt::core::Any>");
}

}  // namespace
