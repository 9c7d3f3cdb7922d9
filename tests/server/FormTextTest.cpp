// The web side's small pieces on their own: reading form fields and numbers, taking direction
// marks out of texts, and counting attempts per key within a window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server/base/AttemptLimit.h"
#include "server/base/FormText.h"

namespace gt {
namespace server {
namespace {

using core::Dictionary;
using core::String;

TEST(FormTextTest, Fields) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;
    const char16_t* value;  // of key, when ok
  } cases[] = {
      {"do=login&pwd=a+b%21", true, "pwd", u"a b!"},
      {"nick=%E4%B8%AD%E6%96%87", true, "nick", u"中文"},
      {"pwd=100%&x=1", true, "pwd", u"100%"},  // a "%" without hex digits stays
      {"pwd=%zz", true, "pwd", u"%zz"},
      {"pwd=%4", true, "pwd", u"%4"},
      {"a=1&&b=2", true, "b", u"2"},
      {"flag", true, "flag", u""},
      {"pwd=secret%00anything", false, "", u""},
      {"pwd%00x=secret", false, "", u""},
      {"a=1&pwd=%00", false, "", u""},
  };
  for (const Case& c : cases) {
    Dictionary<String> form;
    EXPECT_EQ(FormText::parse(String::fromUtf8(c.text), &form), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(form.get(String::fromUtf8(c.key)), String(c.value)) << c.text;
    } else {
      EXPECT_TRUE(form.isEmpty()) << c.text;
    }
  }
  // A raw NUL in a body is refused as well.
  const char raw[] = "pwd=secret\0anything";
  Dictionary<String> form;
  EXPECT_FALSE(FormText::parse(core::Binary(raw, sizeof raw - 1), &form));
}

TEST(FormTextTest, NumbersAndDirectionMarks) {
  struct Case {
    const char16_t* text;
    bool ok;
    long long value;
  } cases[] = {
      {u"42", true, 42},
      {u"-7", true, -7},
      {u"0", true, 0},
      {u"1e3", false, 0},
      {u" 1", false, 0},
      {u"1 ", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"+1", false, 0},
      {u"0x10", false, 0},
      {u"1234567890123456789", false, 0},
  };
  for (const Case& c : cases) {
    long long value = -1;
    EXPECT_EQ(FormText::number(c.text, &value), c.ok) << String(c.text).toStdString();
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(FormText::withoutDirectionMarks(
                u"\u202Aa\u202B\u202C\u202D\u202Eb\u2066\u2067\u2068\u2069c\u200E\u200F\u061Cd"),
            String(u"abcd"));
  // Other format characters and the text around them are left alone.
  EXPECT_EQ(FormText::withoutDirectionMarks(u"中\u200D文\u2060"), String(u"中\u200D文\u2060"));
}

TEST(AttemptLimitTest, AttemptsPerKeyWithinAWindow) {
  AttemptLimit limit({2, 100});
  limit.record(u"alice");
  EXPECT_TRUE(limit.allowed(u"alice"));
  limit.record(u"alice");
  EXPECT_FALSE(limit.allowed(u"alice"));
  EXPECT_TRUE(limit.allowed(u"bob"));
  limit.forgive(u"alice");
  EXPECT_TRUE(limit.allowed(u"alice"));
  limit.record(u"alice");
  EXPECT_FALSE(limit.allowed(u"alice"));
  // The window ends.
  for (int waited = 0; waited < 5000 && !limit.allowed(u"alice"); waited += 10) usleep(10000);
  EXPECT_TRUE(limit.allowed(u"alice"));
  limit.record(u"alice");
  EXPECT_TRUE(limit.allowed(u"alice"));

  AttemptLimit unlimited({0, 100});
  for (int i = 0; i < 10; ++i) unlimited.record(u"x");
  EXPECT_TRUE(unlimited.allowed(u"x"));
}

TEST(AttemptLimitTest, KeysAreBounded) {
  AttemptLimit limit({1, 600000}, 100);
  for (int i = 0; i < 1000; ++i) limit.record(String::valueOf(i));
  EXPECT_LE(limit.keyCount(), 100);
  // The newest keys are the ones kept.
  EXPECT_FALSE(limit.allowed(u"999"));
}

}  // namespace
}  // namespace server
}  // namespace gt
