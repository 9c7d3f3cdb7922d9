#pragma once
// A point in time as whole seconds since 1970-01-01 00:00:00 UTC (0 also stands for unknown),
// with its local-time text. Value type.

#include "core/lang/String.h"

namespace gt {
namespace core {

class DateTime {
 public:
  DateTime() = default;
  explicit DateTime(long long seconds) : m_seconds(seconds) {}
  DateTime(const DateTime&) = default;
  DateTime& operator=(const DateTime&) = default;
  virtual ~DateTime() = default;

  // The current system time in seconds.
  static DateTime now();

  long long seconds() const { return m_seconds; }

  // "YYYY-MM-DD hh:mm:ss" in local time: the year as is, the other fields with two digits. The
  // local time applies the process's one fixed time-zone offset; before 1970 clamps to the epoch.
  String toString() const;
  // "YYYY-MM-DD" in local time.
  String toDateString() const;

  bool operator==(const DateTime& other) const { return m_seconds == other.m_seconds; }
  bool operator!=(const DateTime& other) const { return m_seconds != other.m_seconds; }
  bool operator<(const DateTime& other) const { return m_seconds < other.m_seconds; }

 private:
  long long m_seconds = 0;
};

}  // namespace core
}  // namespace gt
