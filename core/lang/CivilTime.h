#pragma once

#include <cstddef>

namespace gt {
namespace core {

// Splits seconds since 1970 into calendar fields and formats them without allocating, so that the
// assertion log and the crash handler can stamp their records from inside a signal handler.
// Shared by DateTime and Assert; holds no state apart from the process-wide local-time offset.
class CivilTime {
 public:
  struct Fields {
    long long year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
  };

  // Fields of a count of seconds since 1970-01-01 00:00:00; negative counts clamp to the epoch.
  static Fields split(long long seconds);

  // The process's fixed offset of local time, in seconds east of UTC. The first call reads the
  // time-zone data; later calls (including from signal handlers) only read the cached value.
  static long localOffset();

  // seconds + localOffset(), saturating instead of overflowing.
  static long long toLocal(long long utcSeconds);

  // "YYYY-MM-DD hh:mm:ss" (withTime) or "YYYY-MM-DD" into buf, 0-terminated; the year is written as
  // is, the other fields with two digits. Returns the length written (cut to size - 1).
  static size_t format(const Fields& fields, bool withTime, char* buf, size_t size);
};

}  // namespace core
}  // namespace gt
