/*
 * Turns counts of seconds into calendar fields and text using fixed-size buffers and no
 * allocation. The local-time offset is looked up once and cached in two atomics for every later
 * call.
 */
#include "core/lang/CivilTime.h"

#include <atomic>
#include <climits>
#include <ctime>

namespace gt {
namespace core {

namespace {

// The flag is stored with release after the offset. A reader that sees it true with acquire
// therefore also sees the offset.
std::atomic<bool> g_offsetKnown{false};
std::atomic<long> g_offset{0};

// Appends the decimal digits of v (>= 0), at least minDigits of them.
size_t putNumber(char* buf, size_t pos, size_t size, long long v, int minDigits) {
  char digits[24];
  int n = 0;
  // Digits are gathered least significant first and then written backwards. A negative value
  // prints as 0, and writing stops while room for the terminator remains.
  unsigned long long u = v < 0 ? 0 : static_cast<unsigned long long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n < minDigits) digits[n++] = '0';
  while (n > 0 && pos + 1 < size) buf[pos++] = digits[--n];
  return pos;
}

size_t putChar(char* buf, size_t pos, size_t size, char c) {
  if (pos + 1 < size) buf[pos++] = c;
  return pos;
}

}  // namespace

CivilTime::Fields CivilTime::split(long long seconds) {
  Fields f;
  if (seconds < 0) seconds = 0;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  f.hour = static_cast<int>(rest / 3600);
  f.minute = static_cast<int>(rest / 60 % 60);
  f.second = static_cast<int>(rest % 60);
  // Gregorian calendar counted in 400-year eras starting on 0000-03-01, so that the leap day is
  // the last day of its year and the century rules (2100 is not a leap year) come out right.
  days += 719468;
  const long long era = days / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Worked for 0 seconds: days 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10 give day 1,
  // month 1 and year 369 + 1600 + 1 = 1970.
  f.year = yoe + era * 400 + (f.month <= 2 ? 1 : 0);
  return f;
}

long CivilTime::localOffset() {
  if (g_offsetKnown.load(std::memory_order_acquire))
    return g_offset.load(std::memory_order_relaxed);
  // tzset makes the time-zone settings be read before localtime_r, which need not read them
  // itself. A failed lookup leaves the offset at 0.
  tzset();
  time_t now = time(nullptr);
  struct tm local;
  long offset = 0;
  if (localtime_r(&now, &local) != nullptr) offset = local.tm_gmtoff;
  g_offset.store(offset, std::memory_order_relaxed);
  g_offsetKnown.store(true, std::memory_order_release);
  return offset;
}

long long CivilTime::toLocal(long long utcSeconds) {
  const long offset = localOffset();
  // Saturates instead of overflowing: with offset 3600, any value within 3600 of LLONG_MAX gives
  // LLONG_MAX.
  if (offset > 0 && utcSeconds > LLONG_MAX - offset) return LLONG_MAX;
  if (offset < 0 && utcSeconds < LLONG_MIN - offset) return LLONG_MIN;
  return utcSeconds + offset;
}

size_t CivilTime::format(const Fields& f, bool withTime, char* buf, size_t size) {
  if (size == 0) return 0;
  size_t pos = 0;
  pos = putNumber(buf, pos, size, f.year, 1);
  pos = putChar(buf, pos, size, '-');
  pos = putNumber(buf, pos, size, f.month, 2);
  pos = putChar(buf, pos, size, '-');
  pos = putNumber(buf, pos, size, f.day, 2);
  if (withTime) {
    pos = putChar(buf, pos, size, ' ');
    pos = putNumber(buf, pos, size, f.hour, 2);
    pos = putChar(buf, pos, size, ':');
    pos = putNumber(buf, pos, size, f.minute, 2);
    pos = putChar(buf, pos, size, ':');
    pos = putNumber(buf, pos, size, f.second, 2);
  }
  // pos is at most size - 1, so the terminator always fits. With size 11 and a four-digit year,
  // only "YYYY-MM-DD" fits and the time part is dropped.
  buf[pos] = 0;
  return pos;
}

}  // namespace core
}  // namespace gt
