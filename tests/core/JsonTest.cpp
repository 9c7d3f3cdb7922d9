// JSON parsing and writing: the web API and the upgrade helper read every reply through these, so
// the leniencies, the number typing and the exact output text all matter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/lang/Json.h"
#include "core/lang/JsonBuilder.h"
#include "core/lang/JsonParser.h"

using namespace gt::core;

namespace {

String u8(const std::string& s) {
  return String::fromUtf8(s);
}

Dictionary<Any> dict(std::initializer_list<std::pair<const String, Any>> items) {
  Dictionary<Any> d;
  for (const auto& item : items) d.set(item.first, item.second);
  return d;
}

// The target starts as the string "untouched", so a test can tell whether a failed parse wrote to
// it. open is expected to succeed for every text, and ok receives parse's result.
Any parsed(const String& text, bool* ok) {
  JsonParser parser;
  EXPECT_TRUE(parser.open(text));
  Any out(u"untouched");
  *ok = parser.parse(&out);
  return out;
}

// The target starts as "stale text", so an exact match shows that write replaces the target rather
// than appending to it. ok is optional.
String written(const Any& value, bool pretty, bool* ok = nullptr) {
  JsonBuilder builder;
  EXPECT_TRUE(builder.begin(pretty));
  String out(u"stale text");
  const bool result = builder.write(value, &out);
  if (ok) *ok = result;
  return out;
}

// Repeats open depth times, adds inner, then repeats close depth times, so nested(2, "[", "]",
// "1") gives "[[1]]".
String nested(int depth, const char* open, const char* close, const char* inner = "") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return u8(s);
}

}  // namespace

// Integers take the smallest type that holds them: -128 to 127 become a signed char, then short,
// int and long long in turn, and larger ones saturate at the long long maximum. Any number with a
// dot is a double. A lowercase e without a dot leaves an integer's value unchanged, so "[1e5]"
// gives [1], while an uppercase E ends the number, which is why "[1E5]" fails. Text after the top
// value is ignored.
TEST(JsonParser, ParsesValuesWithTheirTypes) {
  struct Case {
    const char* name;
    String text;
    Any want;
  } cases[] = {
      {"tiny int", u8(R"({"a":1})"), dict({{u"a", Any(static_cast<signed char>(1))}})},
      {"short", u8(R"({"a":300})"), dict({{u"a", Any(static_cast<short>(300))}})},
      {"int", u8(R"({"a":70000})"), dict({{u"a", Any(70000)}})},
      {"long long", u8(R"({"a":5000000000})"), dict({{u"a", Any(5000000000LL)}})},
      {"double", u8(R"({"a":1.0})"), dict({{u"a", Any(1.0)}})},
      {"range edges", u8("[-128,127,-129,32767,32768,-2147483648,2147483648]"),
       Array<Any>{Any(static_cast<signed char>(-128)), Any(static_cast<signed char>(127)),
                  Any(static_cast<short>(-129)), Any(static_cast<short>(32767)), Any(32768),
                  Any(-2147483647 - 1), Any(2147483648LL)}},
      {"saturating integer", u8("99999999999999999999"), Any(9223372036854775807LL)},
      {"spaces in array", u8("[1, 2 ,3 ]"),
       Array<Any>{Any(static_cast<signed char>(1)), Any(static_cast<signed char>(2)),
                  Any(static_cast<signed char>(3))}},
      {"white space incl. 0 unit", String(u" \t\r\n\v\f\0true", 12), Any(true)},
      {"empty array", u8("[]"), Array<Any>()},
      {"empty object", u8("{ }"), Dictionary<Any>()},
      {"literals", u8("[true,false,null]"), Array<Any>{Any(true), Any(false), Any()}},
      {"array failure falls back to literal", u8("[1 true"), Any(true)},
      {"inner array fallback", u8("[[1 true]"), Array<Any>{Any(true)}},
      {"object failure falls back to literal", u8(R"({"a":1 null)"), Any()},
      {"string failure falls back to literal", u8(R"("\u12true")"), Any(true)},
      {"trailing text ignored", u8(R"({"k":1} trailing)"),
       dict({{u"k", Any(static_cast<signed char>(1))}})},
      {"repeated key keeps last", u8(R"({"a":1,"a":"x"})"), dict({{u"a", Any(u"x")}})},
      {"u escapes", u8(R"("\u0041\u00e9\u00E9")"), Any(u"Aéé")},
      {"surrogates stay two units", u8(R"("\uD83D\uDE00")"), Any(u"\U0001F600")},
      {"simple escapes", u8(R"("\"\\\/\b\f\n\r\t")"), Any(u"\"\\/\b\f\n\r\t")},
      {"raw control units kept", String(u"\"a\tb\x01\"", 6), Any(String(u"a\tb\x01", 4))},
      {"non-ASCII text", u8("\"房间\""), Any(u"房间")},
      {"exponent is not a digit", u8("[1e5]"), Array<Any>{Any(static_cast<signed char>(1))}},
      {"exponent with dot", u8("[1.5e3]"), Array<Any>{Any(1500.0)}},
      {"negative exponent", u8("2.5e-1"), Any(0.25)},
      {"upper-case E ends token", u8("1E5"), Any(static_cast<signed char>(1))},
      {"lone minus is 0", u8("-"), Any(static_cast<signed char>(0))},
      {"dot first", u8("[.5,-.5]"), Array<Any>{Any(0.5), Any(-0.5)}},
      {"lone dot is 0.0", u8("."), Any(0.0)},
      {"garbage token", u8("1.2.3"), Any(1.2)},
      {"huge double", u8("1.0e999"), Any(HUGE_VAL)},
      {"nested", u8(R"({"rooms":[{"id":7,"name":"a b","open":true,"p":null}],"n":-1})"),
       dict({{u"rooms", Array<Any>{dict({{u"id", Any(static_cast<signed char>(7))},
                                         {u"name", Any(u"a b")},
                                         {u"open", Any(true)},
                                         {u"p", Any()}})}},
             {u"n", Any(static_cast<signed char>(-1))}})},
  };
  // Every case, including the lenient ones, must report success. When an array, object or string
  // fails where a literal follows, that literal becomes the result, so "[1 true" gives true. A
  // lone "-" gives 0, a lone "." gives 0.0, and "1.2.3" is read as 1.2. The zero unit counts as
  // white space, which is why that text is built with an explicit length of 12.
  for (const Case& c : cases) {
    bool ok = false;
    Any got = parsed(c.text, &ok);
    EXPECT_TRUE(ok) << c.name;
    // The failure message prints the held type name as well as the text, because a short and an
    // int with the same value write the same JSON.
    EXPECT_TRUE(got == c.want) << c.name << ": got " << Json::toText(got) << " held as "
                               << got.type().getName();
  }
}

// Every text here must fail and leave the target untouched. The cases cover empty or blank text,
// literals in the wrong case, a leading plus, stray or missing commas, unquoted or non-string
// keys, missing values, unterminated strings, and bad or short escapes.
TEST(JsonParser, FailuresLeaveTheTargetUntouched) {
  const char* cases[] = {
      "",        "   ",        "nul",   "True",          "+1",        "[1,]",     "[1",    "[1 2]",
      "[,1]",    "{\"a\":1,}", "{a:1}", "{\"a\"}",       "{\"a\" 1}", "{\"a\":1", "{1:2}", "\"abc",
      "\"\\x\"", "\"\\u12\"",  "[1E5]", "[\"a\\x\" ,1]", "{\"a\":}",  "\"\\",
  };
  for (const char* text : cases) {
    bool ok = true;
    Any got = parsed(u8(text), &ok);
    EXPECT_FALSE(ok) << text;
    EXPECT_TRUE(got == Any(u"untouched")) << text;
  }
}

// Depths up to MAX_DEPTH parse, and one more level fails. The million unclosed brackets and
// objects must fail without exhausting the stack.
TEST(JsonParser, NestingIsBoundedInsteadOfOverflowingTheStack) {
  struct Case {
    const char* name;
    String text;
    bool ok;
  } cases[] = {
      {"512 arrays", nested(JsonParser::MAX_DEPTH, "[", "]"), true},
      {"513 arrays", nested(JsonParser::MAX_DEPTH + 1, "[", "]"), false},
      {"512 objects", nested(JsonParser::MAX_DEPTH, "{\"a\":", "}", "1"), true},
      {"513 objects", nested(JsonParser::MAX_DEPTH + 1, "{\"a\":", "}", "1"), false},
      {"mixed 513", nested((JsonParser::MAX_DEPTH + 1) / 2 + 1, "[{\"a\":", "}]"), false},
      {"a million open brackets", u8(std::string(1000000, '[')), false},
      {"a million open objects", nested(300000, "{\"\":", ""), false},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    parsed(c.text, &ok);
    EXPECT_EQ(ok, c.ok) << c.name;
  }
}

TEST(JsonParser, SmallArraysDoNotReserveBeyondTheirText) {
  // Many tiny arrays once cost 16384 slots each; each now holds only what its elements need.
  std::string text = "[";
  for (int i = 0; i < 2000; ++i) text += i ? ",[1]" : "[1]";
  text += "]";
  Array<Any> items;
  ASSERT_TRUE(Json::parse(u8(text), &items));
  ASSERT_EQ(items.count(), 2000);
  for (const Any& item : items) ASSERT_LE(item.as<Array<Any>>().capacity(), 32);
  EXPECT_LE(items.capacity(), 2048);
}

// parse fails before open, after close and for a null target. A second open while a text is held
// fails and keeps the first text. parse can run again on the same text and gives an equal value.
TEST(JsonParser, OpenParseCloseLifecycle) {
  JsonParser parser;
  Any out;
  EXPECT_FALSE(parser.parse(&out));  // not open
  EXPECT_TRUE(parser.open(u"[1]"));
  EXPECT_FALSE(parser.open(u"true"));  // keeps the first text
  EXPECT_FALSE(parser.parse(nullptr));
  ASSERT_TRUE(parser.parse(&out));
  Any again;
  ASSERT_TRUE(parser.parse(&again));  // same text, same result
  EXPECT_TRUE(out == again);
  EXPECT_TRUE(out == Any(Array<Any>{Any(static_cast<signed char>(1))}));
  parser.close();
  EXPECT_FALSE(parser.parse(&out));
  EXPECT_TRUE(parser.open(u"false"));
  ASSERT_TRUE(parser.parse(&out));
  EXPECT_TRUE(out == Any(false));
}

// Quote, backslash, CR, LF, form feed, backspace and tab are escaped. '/' and every other unit,
// even the control unit 0x01, are written as they are, and keys are written without escaping. A
// Binary is written as the placeholder "<BINARY>". Doubles use up to 15 significant digits and
// switch to exponent form for 1e20. An integral double such as 2.0 writes as "2", which the parser
// would read back as a signed char.
TEST(JsonBuilder, WritesEachHeldType) {
  struct Case {
    const char* name;
    Any value;
    const char16_t* compact;
  } cases[] = {
      {"escapes", Any(u"x\"y\\z\r\n\f\b\t/"), u"\"x\\\"y\\\\z\\r\\n\\f\\b\\t/\""},
      {"other units as they are", Any(String(u"\x01é房", 3)), u"\"\x01é房\""},
      {"binary placeholder", Any(Binary("\x00\xff", 2)), u"\"<BINARY>\""},
      {"signed char", Any(static_cast<signed char>(-5)), u"-5"},
      {"short", Any(static_cast<short>(300)), u"300"},
      {"int", Any(-70000), u"-70000"},
      {"long long", Any(-5000000000LL), u"-5000000000"},
      {"double", Any(1.5), u"1.5"},
      {"double 15 digits", Any(1.0 / 3), u"0.333333333333333"},
      {"double exponent", Any(1e20), u"1e+20"},
      {"integral double", Any(2.0), u"2"},
      {"true", Any(true), u"true"},
      {"false", Any(false), u"false"},
      {"null", Any(), u"null"},
      {"key unescaped", dict({{u"k\"ey", Any(static_cast<signed char>(1))}}), u"{\"k\"ey\":1}"},
      {"object", dict({{u"a", Any(static_cast<signed char>(1))}}), u"{\"a\":1}"},
      {"array", Array<Any>{Any(1), Any(u"x"), Any()}, u"[1,\"x\",null]"},
      {"empty object", Dictionary<Any>(), u"{}"},
      {"empty array", Array<Any>(), u"[]"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(written(c.value, false, &ok), String(c.compact)) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

// Pretty output puts CR LF after each opening bracket and after each element, and indents with one
// tab per level. An empty container still gets its line break, and a scalar is written as in
// compact form.
TEST(JsonBuilder, PrettyUsesCrLfAndOneTabPerLevel) {
  struct Case {
    const char* name;
    Any value;
    const char16_t* pretty;
  } cases[] = {
      {"empty object", Dictionary<Any>(), u"{\r\n}"},
      {"empty array", Array<Any>(), u"[\r\n]"},
      {"one member", dict({{u"a", Any(1)}}), u"{\r\n\t\"a\":1\r\n}"},
      {"nested", dict({{u"a", Array<Any>{Any(1), Any(2)}}}),
       u"{\r\n\t\"a\":[\r\n\t\t1,\r\n\t\t2\r\n\t]\r\n}"},
      {"empty inside", Array<Any>{Dictionary<Any>(), Any(u"x")},
       u"[\r\n\t{\r\n\t},\r\n\t\"x\"\r\n]"},
      {"scalar", Any(7), u"7"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value, true), String(c.pretty)) << c.name;

  // Two members: order is the dictionary's, so accept either.
  const String two = written(dict({{u"a", Any(1)}, {u"b", Any(u"x")}}), true);
  EXPECT_TRUE(two == u"{\r\n\t\"a\":1,\r\n\t\"b\":\"x\"\r\n}" ||
              two == u"{\r\n\t\"b\":\"x\",\r\n\t\"a\":1\r\n}")
      << two;
}

// Only the first begin counts until end, so the second begin fails and the builder stays compact.
// Each write first clears the target. write fails after end and for a null target, and before
// begin it leaves the target as it was.
TEST(JsonBuilder, BeginWriteEndLifecycle) {
  JsonBuilder builder;
  String out(u"keep");
  EXPECT_FALSE(builder.write(Any(1), &out));  // not begun
  EXPECT_EQ(out, String(u"keep"));
  EXPECT_TRUE(builder.begin(false));
  EXPECT_FALSE(builder.begin(true));  // already open: stays compact
  EXPECT_FALSE(builder.write(Any(1), nullptr));
  ASSERT_TRUE(builder.write(dict({{u"a", Array<Any>{Any(1)}}}), &out));
  EXPECT_EQ(out, String(u"{\"a\":[1]}"));
  ASSERT_TRUE(builder.write(Array<Any>{Any(true)}, &out));  // target cleared, depth reset
  EXPECT_EQ(out, String(u"[true]"));
  builder.end();
  EXPECT_FALSE(builder.write(Any(1), &out));
  EXPECT_TRUE(builder.begin(true));
}

TEST(JsonBuilder, DeepValueFailsButKeepsWhatWasWritten) {
  // Wraps the value 1 in depth arrays, so deep(2) is [[1]].
  auto deep = [](int depth) {
    Any value(1);
    for (int i = 0; i < depth; ++i) value = Any(Array<Any>{std::move(value)});
    return value;
  };
  bool ok = false;
  // At MAX_DEPTH levels the whole text is written. One level more fails, yet the target keeps the
  // MAX_DEPTH opening brackets written before the limit was hit, with nothing after them.
  const String fits = written(deep(JsonBuilder::MAX_DEPTH), false, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(fits, nested(JsonBuilder::MAX_DEPTH, "[", "]", "1"));

  const String tooDeep = written(deep(JsonBuilder::MAX_DEPTH + 1), false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tooDeep, u8(std::string(JsonBuilder::MAX_DEPTH, '[')));
}

// Each overload of Json::parse accepts only a top value of its target's type: a dictionary target
// rejects an array, and an array target rejects an object. A failed parse leaves the target as it
// was, while a successful one replaces the whole content, so "old" is gone. A null Any target
// fails.
TEST(Json, ConvenienceParsesOnlyTheWantedTopValue) {
  Dictionary<Any> d;
  d.set(u"old", Any(1));
  EXPECT_FALSE(Json::parse(u"[1]", &d));
  EXPECT_FALSE(Json::parse(u"{", &d));
  EXPECT_TRUE(d.contains(u"old"));  // untouched on failure
  ASSERT_TRUE(Json::parse(u8(R"({"code":0,"msg":"成功"})"), &d));
  EXPECT_FALSE(d.contains(u"old"));
  EXPECT_EQ(d.get(u"msg").toString(), String(u"成功"));

  Array<Any> a{Any(9)};
  EXPECT_FALSE(Json::parse(u"{}", &a));
  EXPECT_EQ(a.count(), 1);
  ASSERT_TRUE(Json::parse(u"[1,2]", &a));
  EXPECT_EQ(a.count(), 2);

  Any v;
  ASSERT_TRUE(Json::parse(u"\"s\"", &v));
  EXPECT_TRUE(v == Any(u"s"));
  EXPECT_FALSE(Json::parse(u"x", &v));
  EXPECT_FALSE(Json::parse(u"1", static_cast<Any*>(nullptr)));
}

// The value mixes long long, escapes, non-ASCII text, a double, empty containers, null and a
// signed char. Reading the text back must therefore restore each held type, in both compact and
// pretty form, and toText must give the same text as write.
TEST(Json, WrittenTextParsesBackToTheSameValue) {
  const Any value = dict({
      {u"rooms", Array<Any>{dict({{u"id", Any(5000000000LL)},
                                  {u"name", Any(u"a\"b\\c\r\n\t房间")},
                                  {u"ratio", Any(0.125)},
                                  {u"tags", Array<Any>{}},
                                  {u"meta", Dictionary<Any>()}})}},
      {u"ok", Any(true)},
      {u"none", Any()},
      {u"small", Any(static_cast<signed char>(-3))},
  });
  for (bool pretty : {false, true}) {
    String text;
    ASSERT_TRUE(Json::write(value, &text, pretty));
    Any back;
    ASSERT_TRUE(Json::parse(text, &back)) << text;
    EXPECT_TRUE(back == value) << text;
    EXPECT_EQ(Json::toText(value, pretty), text);
  }
}
