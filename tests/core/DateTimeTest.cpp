// Local-time text of DateTime, which stamps records, file lists and the room page.
#include <gtest/gtest.h>

#include <ctime>

#include "core/lang/CivilTime.h"
#include "core/lang/DateTime.h"

using gt::core::CivilTime;
using gt::core::DateTime;
using gt::core::String;

namespace {

// Seconds whose local text is the given UTC calendar text.
DateTime localAt(long long utcSeconds) {
  return DateTime(utcSeconds - CivilTime::localOffset());
}

}  // namespace

TEST(DateTime, TextIsLocalTimeWithPaddedFields) {
  const DateTime t = localAt(1399360089);  // 2014-05-06 07:08:09
  EXPECT_EQ(t.toString(), String(u"2014-05-06 07:08:09"));
  EXPECT_EQ(t.toDateString(), String(u"2014-05-06"));
  EXPECT_EQ(localAt(253402300800).toString(), String(u"10000-01-01 00:00:00"));
  // Before 1970 (in local time) clamps to the epoch.
  EXPECT_EQ(localAt(-86400).toString(), String(u"1970-01-01 00:00:00"));
}

TEST(DateTime, NowAgreesWithTheSystemClockAndLocalTime) {
  const time_t before = time(nullptr);
  const DateTime now = DateTime::now();
  const time_t after = time(nullptr);
  EXPECT_GE(now.seconds(), before);
  EXPECT_LE(now.seconds(), after);

  const time_t t = static_cast<time_t>(now.seconds());
  struct tm local;
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  char want[32];
  strftime(want, sizeof(want), "%Y-%m-%d %H:%M:%S", &local);
  EXPECT_EQ(now.toString(), String::fromUtf8(want));
}

TEST(DateTime, ValueSemantics) {
  DateTime unknown;
  EXPECT_EQ(unknown.seconds(), 0);
  DateTime a(5);
  DateTime b = a;
  EXPECT_TRUE(a == b);
  b = DateTime(6);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a < b);
}
