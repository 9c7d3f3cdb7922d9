/*
 * Turns whatever an Any holds into text, a truth value, an integer or a double by testing the held
 * type in a fixed order. String and Binary (decoded as UTF-8 first) go to String's own parsers,
 * while null, arrays and dictionaries get the empty default; equality defers to the holders.
 */
#include "core/lang/Any.h"

namespace gt {
namespace core {

String Any::toString() const {
  if (is<String>()) return as<String>();
  if (is<Binary>()) return String::fromUtf8(as<Binary>());
  if (is<signed char>()) return String::valueOf(as<signed char>());
  if (is<short>()) return String::valueOf(as<short>());
  if (is<int>()) return String::valueOf(as<int>());
  if (is<long long>()) return String::valueOf(as<long long>());
  if (is<double>()) return String::valueOf(as<double>());
  if (is<bool>()) return String::fromBool(as<bool>());
  return String();
}

bool Any::toBool() const {
  if (is<bool>()) return as<bool>();
  if (is<signed char>()) return as<signed char>() != 0;
  if (is<short>()) return as<short>() != 0;
  if (is<int>()) return as<int>() != 0;
  if (is<long long>()) return as<long long>() != 0;
  if (is<double>()) return as<double>() != 0;
  if (is<String>()) return as<String>().toBool();
  if (is<Binary>()) return String::fromUtf8(as<Binary>()).toBool();
  return false;
}

long long Any::toLongLong() const {
  if (is<long long>()) return as<long long>();
  if (is<int>()) return as<int>();
  if (is<short>()) return as<short>();
  if (is<signed char>()) return as<signed char>();
  if (is<double>()) {
    double d = as<double>();
    // Truncate; values outside the target (and NaN) must not be undefined behaviour.
    if (!(d > -9223372036854775808.0)) return d != d ? 0 : INT64_MIN;
    if (!(d < 9223372036854775808.0)) return INT64_MAX;
    return static_cast<long long>(d);
  }
  if (is<bool>()) return as<bool>() ? 1 : 0;
  if (is<String>()) return as<String>().toLongLong();
  if (is<Binary>()) return String::fromUtf8(as<Binary>()).toLongLong();
  return 0;
}

int Any::toInt() const {
  if (is<int>()) return as<int>();
  if (is<long long>()) return static_cast<int>(as<long long>());
  if (is<double>()) {
    double d = as<double>();
    // The lower bound sits one below INT32_MIN so that -2147483648.7 still casts, to INT32_MIN;
    // 3e9 clamps to INT32_MAX and NaN gives 0.
    if (!(d > -2147483649.0)) return d != d ? 0 : INT32_MIN;
    if (!(d < 2147483648.0)) return INT32_MAX;
    return static_cast<int>(d);
  }
  if (is<String>()) return as<String>().toInt();
  if (is<Binary>()) return String::fromUtf8(as<Binary>()).toInt();
  // short, signed char and bool are widened through toLongLong, whose results for them always fit
  // in int.
  return static_cast<int>(toLongLong());
}

double Any::toDouble() const {
  if (is<double>()) return as<double>();
  if (is<String>()) return as<String>().toDouble();
  if (is<Binary>()) return String::fromUtf8(as<Binary>()).toDouble();
  return static_cast<double>(toLongLong());
}

bool Any::operator==(const Any& other) const {
  // When either side is null the pointer comparison is true only if both are; otherwise equals
  // also compares the held types, so int 1 differs from long long 1.
  if (!m_holder || !other.m_holder) return m_holder == other.m_holder;
  return m_holder->equals(*other.m_holder);
}

}  // namespace core
}  // namespace gt
