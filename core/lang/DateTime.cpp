/*
 * Turns a count of seconds into local date text through CivilTime: shift to local time, split into
 * fields, format with or without the clock part, then widen the UTF-8 result to a String.
 */
#include "core/lang/DateTime.h"

#include <ctime>

#include "core/lang/CivilTime.h"

namespace gt {
namespace core {

namespace {

String localText(long long seconds, bool withTime) {
  char buf[48];
  CivilTime::format(CivilTime::split(CivilTime::toLocal(seconds)), withTime, buf, sizeof(buf));
  return String::fromUtf8(buf);
}

}  // namespace

DateTime DateTime::now() {
  return DateTime(static_cast<long long>(time(nullptr)));
}

String DateTime::toString() const {
  return localText(m_seconds, true);
}

String DateTime::toDateString() const {
  return localText(m_seconds, false);
}

}  // namespace core
}  // namespace gt
