/*
 * Implements String as an owned, 0-terminated char16_t array with separate length and capacity,
 * where an empty string that has never grown points at one static empty array instead of
 * allocating. Writing operations first check for that shared state or reserve space, and growth
 * picks a power-of-two array size, so the terminator always has room at m_text[m_capacity].
 * Operations whose source may lie inside the string itself copy that source first, since growing
 * frees the old array. Byte encodings go through Utf8, and numbers use std::to_chars for output
 * and a saturating parser or strtod_l for input.
 */
#include "core/lang/String.h"

#include <locale.h>

#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "core/lang/OutOfRangeException.h"
#include "core/lang/Utf8.h"

namespace gt {
namespace core {

namespace {

// Never written: every writing operation checks for it first.
const char16_t kSharedEmpty[1] = {0};

// A null pointer counts as length 0, which makes the pointer constructor and append give the empty
// result.
int lengthOf(const char16_t* text) {
  if (!text) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool isSpace(char16_t u) {
  // Tab, line feed, vertical tab, form feed, carriage return and space; no other unit counts as
  // white space.
  return (u >= 9 && u <= 13) || u == 32;
}

// Array size for count units plus terminator: 32, or the smallest power of two above count.
int arraySizeFor(int count) {
  int size = 32;
  // Example: count 31 gives 32 (capacity 31), but count 32 gives 64, because the terminator needs
  // one more slot; the doubling throws bad_alloc before the size would pass INT_MAX.
  while (size <= count) {
    if (size > INT_MAX / 2) throw std::bad_alloc();
    size *= 2;
  }
  return size;
}

void clampRange(int length, int& start, int& count) {
  // start is clamped into 0..length first, then count into what is left, so start 5 and count 10
  // on a text of length 8 give start 5 and count 3.
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  if (count > length - start) count = length - start;
}

int findUnits(const char16_t* hay, int hayLength, const char16_t* needle, int needleLength,
              int start) {
  if (needleLength <= 0 || start < 0) return -1;
  // Returns the first match at or after start; the first unit is compared before the full memcmp
  // to skip most positions cheaply.
  for (int i = start; i + needleLength <= hayLength; ++i) {
    if (hay[i] == needle[0] &&
        std::memcmp(hay + i, needle, sizeof(char16_t) * static_cast<size_t>(needleLength)) == 0)
      return i;
  }
  return -1;
}

// Saturating decimal parse with the C runtime's rules, within [lo, hi].
long long parseDecimal(const char16_t* s, int n, long long lo, long long hi) {
  int i = 0;
  while (i < n && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  // Accumulate as a negative number so that the lowest value fits.
  long long value = 0;
  bool saturated = false;
  for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    if (saturated) continue;
    int digit = s[i] - u'0';
    // Checks that value * 10 - digit stays at or above LLONG_MIN; once it would not, the remaining
    // digits are still consumed but ignored.
    if (value < (LLONG_MIN + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  // Example: "-12" accumulates 0, -1, -12 and returns -12; " 300" with toInt's bounds accumulates
  // -300 and returns 300. Any saturated value, or one past a bound, returns that bound.
  if (negative) {
    if (saturated || value < lo) return lo;
    return value;
  }
  if (saturated || value < -hi) return hi;
  return -value;
}

String formatInteger(long long value) {
  char buffer[72];
  // 72 bytes hold the digits and sign of any 64-bit integer, so r.ptr always marks the end of the
  // written text.
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return String::fromUtf8(buffer, static_cast<int>(r.ptr - buffer));
}

String formatUnsigned(unsigned long long value) {
  char buffer[72];
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return String::fromUtf8(buffer, static_cast<int>(r.ptr - buffer));
}

}  // namespace

// ---------------------------------------------------------------- construction

String::String() : m_text(const_cast<char16_t*>(kSharedEmpty)), m_capacity(0), m_length(0) {}

String::String(const char16_t* text) : String() {
  // Every constructor delegates to String() first, so assign and append start from the shared
  // empty state and allocate only when units arrive.
  assign(text, lengthOf(text));
}

String::String(const char16_t* text, int count) : String() {
  if (text && count > 0) assign(text, count);
}

String::String(const char16_t* begin, const char16_t* end) : String() {
  if (begin && end > begin) assign(begin, static_cast<int>(end - begin));
}

String::String(int count, char16_t unit) : String() {
  append(count, unit);
}

String::String(const String& other, int start, int count) : String() {
  clampRange(other.m_length, start, count);
  assign(other.m_text + start, count);
}

String::String(const String& other) : String() {
  assign(other.m_text, other.m_length);
}

String::String(String&& other) noexcept : String() {
  // Starting empty and swapping leaves other holding the shared empty array, still valid to
  // destroy or reuse.
  swap(other);
}

String::~String() {
  // The shared array is static and must not be deleted.
  if (!_isShared()) delete[] m_text;
}

String& String::operator=(const String& other) {
  if (this != &other) assign(other.m_text, other.m_length);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    // Moving into a local first means the old array of this string is freed when moved goes out of
    // scope after the swap.
    String moved(std::move(other));
    swap(moved);
  }
  return *this;
}

String& String::operator=(const char16_t* text) {
  return assign(text, lengthOf(text));
}

String& String::assign(const char16_t* text, int count) {
  if (!text || count <= 0) {
    clear();
    return *this;
  }
  // The range includes the terminator slot; for the shared empty text it covers just that single
  // unit.
  if (text >= m_text && text < m_text + m_capacity + 1) {
    // The source lies inside our own array: go through a temporary.
    String copy(text, count);
    swap(copy);
    return *this;
  }
  // Setting the length to 0 before reserve makes _grow copy only the terminator instead of the old
  // text.
  m_length = 0;
  reserve(count);
  std::memcpy(m_text, text, sizeof(char16_t) * static_cast<size_t>(count));
  _setLength(count);
  return *this;
}

void String::swap(String& other) noexcept {
  std::swap(m_text, other.m_text);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_length, other.m_length);
}

bool String::_isShared() const {
  return m_text == kSharedEmpty;
}

void String::_setLength(int length) {
  m_length = length;
  // The shared array only ever comes with length 0, so skipping the write leaves the static
  // terminator untouched.
  if (!_isShared()) m_text[length] = 0;
}

void String::_grow(int count) {
  int size = arraySizeFor(count);
  char16_t* text = new char16_t[static_cast<size_t>(size)];
  // Copies length + 1 units so the terminator comes along; capacity is one less than the array
  // size, keeping a slot for it. Example: growing for 40 units allocates 64 units and sets
  // capacity 63.
  std::memcpy(text, m_text, sizeof(char16_t) * static_cast<size_t>(m_length + 1));
  if (!_isShared()) delete[] m_text;
  m_text = text;
  m_capacity = size - 1;
}

// ---------------------------------------------------------------- encodings

String String::fromUtf8(const Binary& bytes) {
  return Utf8::decode(bytes.data(), bytes.length());
}

String String::fromUtf8(const char* text) {
  return text ? Utf8::decode(reinterpret_cast<const uint8_t*>(text),
                             static_cast<int>(std::strlen(text)))
              : String();
}

String String::fromUtf8(const char* text, int count) {
  return Utf8::decode(reinterpret_cast<const uint8_t*>(text), count);
}

String String::fromUtf8(const std::string& text) {
  // Sizes beyond INT_MAX cannot be passed as an int count, so they throw bad_alloc instead of
  // being truncated.
  if (text.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  return Utf8::decode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

String String::fromAnsi(const Binary& bytes) {
  return Utf8::decode(bytes.data(), bytes.length(), false);
}

String String::fromAnsi(const char* text) {
  return text ? Utf8::decode(reinterpret_cast<const uint8_t*>(text),
                             static_cast<int>(std::strlen(text)), false)
              : String();
}

Binary String::toUtf8() const {
  return Utf8::encode(m_text, m_length);
}

std::string String::toStdString() const {
  Binary bytes = toUtf8();
  // Built from the byte length rather than a terminator, so the std::string holds exactly the
  // encoded bytes.
  return std::string(bytes.c_str(), static_cast<size_t>(bytes.length()));
}

Binary String::toLocal() const {
  // toLocal and toAnsi both return the same bytes as toUtf8.
  return toUtf8();
}

Binary String::toAnsi() const {
  return toUtf8();
}

// ---------------------------------------------------------------- access

char16_t String::at(int index) const {
  if (index < 0 || index >= m_length) throw OutOfRangeException(index, m_length);
  return m_text[index];
}

char16_t& String::operator[](int index) {
  // The range check also keeps a reference into the shared empty array from ever being handed out,
  // since with length 0 every index throws.
  if (index < 0 || index >= m_length) throw OutOfRangeException(index, m_length);
  return m_text[index];
}

// ---------------------------------------------------------------- append

String& String::append(const String& text) {
  // Appending a string to itself goes through a copy, because reserve could free the array being
  // read.
  if (&text == this) {
    String copy(text);
    return append(copy.m_text, copy.m_length);
  }
  return append(text.m_text, text.m_length);
}

String& String::append(const char16_t* text) {
  return append(text, lengthOf(text));
}

String& String::append(const char16_t* text, int count) {
  if (!text || count <= 0) return *this;
  // Checked before m_length + count is computed, so that the sum cannot overflow int.
  if (count > INT_MAX - m_length) throw std::bad_alloc();
  // The same aliasing guard as assign: a pointer into this string's own array would dangle once
  // reserve reallocates.
  if (text >= m_text && text < m_text + m_capacity + 1) {
    String copy(text, count);
    return append(copy.m_text, copy.m_length);
  }
  reserve(m_length + count);
  std::memcpy(m_text + m_length, text, sizeof(char16_t) * static_cast<size_t>(count));
  _setLength(m_length + count);
  return *this;
}

String& String::append(char16_t unit) {
  return append(&unit, 1);
}

String& String::append(const String& text, int start, int count) {
  clampRange(text.m_length, start, count);
  if (&text == this) {
    // A sub-range of this string is copied out before appending, for the same reason as the
    // whole-string case.
    String copy(text.m_text + start, count);
    return append(copy);
  }
  return append(text.m_text + start, count);
}

String& String::append(int count, char16_t unit) {
  if (count < 1) return *this;
  if (count > INT_MAX - m_length) throw std::bad_alloc();
  reserve(m_length + count);
  for (int i = 0; i < count; ++i) m_text[m_length + i] = unit;
  _setLength(m_length + count);
  return *this;
}

// ---------------------------------------------------------------- size

void String::resize(int count, char16_t fill) {
  // A shorter or equal count truncates; a longer one appends fill units (0 by default) after the
  // existing text.
  if (count < 0) count = 0;
  if (count <= m_length) {
    truncate(count);
    return;
  }
  append(count - m_length, fill);
}

void String::clear() {
  // Keeps the array and its capacity; only the length and terminator change.
  if (_isShared()) return;
  _setLength(0);
}

void String::truncate(int count) {
  if (_isShared() || count >= m_length) return;
  // Only shrinks, and keeps the capacity; the shared array has length 0 and is left alone.
  _setLength(count < 0 ? 0 : count);
}

void String::reserve(int count) {
  // Never shrinks; compact is the only method that gives memory back.
  if (count > m_capacity) _grow(count);
}

void String::compact() {
  if (_isShared()) return;
  int size = arraySizeFor(m_length);
  // Reallocates only when the array is larger than the sizing rule gives for the current length:
  // length 10 in a 128-unit array moves to 32 units, capacity 31.
  if (m_capacity + 1 <= size) return;  // already the rule's size
  char16_t* text = new char16_t[static_cast<size_t>(size)];
  std::memcpy(text, m_text, sizeof(char16_t) * static_cast<size_t>(m_length + 1));
  delete[] m_text;
  m_text = text;
  m_capacity = size - 1;
}

// ---------------------------------------------------------------- insert / erase

String& String::insert(int index, const String& text) {
  if (index < 0) index = 0;
  // An index at or past the end appends, so insert never leaves a gap.
  if (index >= m_length) return append(text);
  if (text.m_length == 0) return *this;
  // The copy is taken before reserve, which may free the array that text points into.
  String copy(text);  // text may be this string
  if (copy.m_length > INT_MAX - m_length) throw std::bad_alloc();
  reserve(m_length + copy.m_length);
  // Shifts the tail right by the inserted length with memmove, as the ranges overlap, then fills
  // the gap with the new units.
  std::memmove(m_text + index + copy.m_length, m_text + index,
               sizeof(char16_t) * static_cast<size_t>(m_length - index));
  std::memcpy(m_text + index, copy.m_text, sizeof(char16_t) * static_cast<size_t>(copy.m_length));
  _setLength(m_length + copy.m_length);
  return *this;
}

String& String::insert(int index, char16_t unit) {
  return insert(index, String(&unit, 1));
}

String& String::erase(int index, int count) {
  if (index < 0) index = 0;
  if (index >= m_length || count <= 0) return *this;
  // count is clamped to the tail, so erasing past the end stops at the end.
  if (count > m_length - index) count = m_length - index;
  std::memmove(m_text + index, m_text + index + count,
               sizeof(char16_t) * static_cast<size_t>(m_length - index - count));
  _setLength(m_length - count);
  return *this;
}

String& String::replace(int index, int count, const String& text) {
  // Copied before erase, since text may be this string, whose contents erase changes.
  String copy(text);
  erase(index, count);
  return insert(index, copy);
}

// ---------------------------------------------------------------- search

int String::indexOf(char16_t unit, int start) const {
  // A negative start gives -1 rather than being clamped to 0.
  if (start < 0) return -1;
  for (int i = start; i < m_length; ++i)
    if (m_text[i] == unit) return i;
  return -1;
}

int String::lastIndexOf(char16_t unit) const {
  for (int i = m_length - 1; i >= 0; --i)
    if (m_text[i] == unit) return i;
  return -1;
}

int String::indexOf(const String& needle, int start) const {
  return findUnits(m_text, m_length, needle.m_text, needle.m_length, start);
}

int String::lastIndexOf(const String& needle) const {
  if (needle.m_length == 0) return -1;
  // Starts at the last position where the whole needle fits; a needle longer than the text gives a
  // negative start and -1.
  for (int i = m_length - needle.m_length; i >= 0; --i) {
    if (std::memcmp(m_text + i, needle.m_text,
                    sizeof(char16_t) * static_cast<size_t>(needle.m_length)) == 0)
      return i;
  }
  return -1;
}

bool String::startsWith(const String& prefix) const {
  // An empty prefix or suffix always matches, since memcmp over zero bytes returns 0.
  return prefix.m_length <= m_length &&
         std::memcmp(m_text, prefix.m_text,
                     sizeof(char16_t) * static_cast<size_t>(prefix.m_length)) == 0;
}

bool String::endsWith(const String& suffix) const {
  return suffix.m_length <= m_length &&
         std::memcmp(m_text + m_length - suffix.m_length, suffix.m_text,
                     sizeof(char16_t) * static_cast<size_t>(suffix.m_length)) == 0;
}

// ---------------------------------------------------------------- replace

String& String::replace(char16_t from, char16_t to) {
  for (int i = 0; i < m_length; ++i)
    if (m_text[i] == from) m_text[i] = to;
  return *this;
}

String& String::replace(const String& needle, const String& replacement) {
  if (needle.m_length == 0) return *this;
  int found = indexOf(needle);
  if (found < 0) return *this;
  // Builds the result in a new string and swaps it in, so the scan reads the unchanged original
  // even when replacement is this string. Example: "aaa" with needle "aa" and replacement "b"
  // matches at 0, resumes at 2, finds nothing more and gives "ba".
  String result;
  int from = 0;
  while (found >= 0) {
    result.append(m_text + from, found - from);
    result.append(replacement);
    from = found + needle.m_length;
    found = findUnits(m_text, m_length, needle.m_text, needle.m_length, from);
  }
  result.append(m_text + from, m_length - from);
  swap(result);
  return *this;
}

String& String::remove(const String& needle) {
  return replace(needle, String());
}

// ---------------------------------------------------------------- truncate in place

String& String::keepBeforeFirst(char16_t unit) {
  int i = indexOf(unit);
  if (i >= 0) truncate(i);
  return *this;
}

String& String::keepBeforeFirst(const String& needle) {
  int i = indexOf(needle);
  if (i >= 0) truncate(i);
  return *this;
}

String& String::keepBeforeLast(char16_t unit) {
  int i = lastIndexOf(unit);
  truncate(i < 0 ? 0 : i);
  return *this;
}

String& String::keepBeforeLast(const String& needle) {
  int i = lastIndexOf(needle);
  truncate(i < 0 ? 0 : i);
  return *this;
}

String& String::keepAfterFirst(char16_t unit) {
  int i = indexOf(unit);
  if (i < 0) {
    clear();
  } else {
    // Erasing through i + 1 drops the match together with everything before it.
    erase(0, i + 1);
  }
  return *this;
}

String& String::keepAfterFirst(const String& needle) {
  int i = indexOf(needle);
  if (i < 0) {
    clear();
  } else {
    erase(0, i + needle.m_length);
  }
  return *this;
}

String& String::keepAfterLast(char16_t unit) {
  int i = lastIndexOf(unit);
  if (i >= 0) erase(0, i + 1);
  return *this;
}

String& String::keepAfterLast(const String& needle) {
  int i = lastIndexOf(needle);
  if (i >= 0) erase(0, i + needle.m_length);
  return *this;
}

// ---------------------------------------------------------------- sub-texts

String String::left(int count) const {
  return String(*this, 0, count);
}

String String::right(int count) const {
  if (count < 0) count = 0;
  if (count > m_length) count = m_length;
  return String(*this, m_length - count, count);
}

String String::mid(int start, int count) const {
  return String(*this, start, count);
}

String String::beforeFirst(char16_t unit) const {
  int i = indexOf(unit);
  return i < 0 ? *this : left(i);
}

String String::beforeFirst(const String& needle) const {
  int i = indexOf(needle);
  return i < 0 ? *this : left(i);
}

String String::beforeLast(char16_t unit) const {
  int i = lastIndexOf(unit);
  return i < 0 ? *this : left(i);
}

String String::beforeLast(const String& needle) const {
  int i = lastIndexOf(needle);
  return i < 0 ? *this : left(i);
}

String String::afterFirst(char16_t unit) const {
  int i = indexOf(unit);
  // Passing m_length as the count lets the sub-range constructor clamp it to exactly what follows
  // the match.
  return i < 0 ? String() : String(*this, i + 1, m_length);
}

String String::afterFirst(const String& needle) const {
  int i = indexOf(needle);
  return i < 0 ? String() : String(*this, i + needle.m_length, m_length);
}

String String::afterLast(char16_t unit) const {
  int i = lastIndexOf(unit);
  return i < 0 ? *this : String(*this, i + 1, m_length);
}

String String::afterLast(const String& needle) const {
  int i = lastIndexOf(needle);
  return i < 0 ? *this : String(*this, i + needle.m_length, m_length);
}

// ---------------------------------------------------------------- trim

String& String::trim() {
  return trimEnd().trimStart();
}

String& String::trimStart() {
  int i = 0;
  while (i < m_length && isSpace(m_text[i])) ++i;
  return erase(0, i);
}

String& String::trimEnd() {
  int n = m_length;
  while (n > 0 && isSpace(m_text[n - 1])) --n;
  truncate(n);
  return *this;
}

String& String::trim(char16_t unit) {
  return trimEnd(unit).trimStart(unit);
}

String& String::trimStart(char16_t unit) {
  int i = 0;
  while (i < m_length && m_text[i] == unit) ++i;
  return erase(0, i);
}

String& String::trimEnd(char16_t unit) {
  int n = m_length;
  while (n > 0 && m_text[n - 1] == unit) --n;
  truncate(n);
  return *this;
}

String& String::trim(const String& text) {
  return trimEnd(text).trimStart(text);
}

String& String::trimStart(const String& text) {
  int k = text.m_length;
  if (k == 0) return *this;
  int i = 0;
  // A repetition goes only when at least one more unit follows it.
  while (m_length - i > k &&
         std::memcmp(m_text + i, text.m_text, sizeof(char16_t) * static_cast<size_t>(k)) == 0)
    i += k;
  return erase(0, i);
}

String& String::trimEnd(const String& text) {
  int k = text.m_length;
  if (k == 0) return *this;
  int n = m_length;
  while (n >= k &&
         std::memcmp(m_text + n - k, text.m_text, sizeof(char16_t) * static_cast<size_t>(k)) == 0)
    n -= k;
  truncate(n);
  return *this;
}

String String::trimmed() const {
  String copy(*this);
  copy.trim();
  return copy;
}

// ---------------------------------------------------------------- case, compare

String String::toLower() const {
  String copy(*this);
  for (int i = 0; i < copy.m_length; ++i)
    if (copy.m_text[i] >= u'A' && copy.m_text[i] <= u'Z') copy.m_text[i] += 32;
  return copy;
}

String String::toUpper() const {
  String copy(*this);
  for (int i = 0; i < copy.m_length; ++i)
    if (copy.m_text[i] >= u'a' && copy.m_text[i] <= u'z') copy.m_text[i] -= 32;
  return copy;
}

int String::compare(const String& other) const {
  int n = m_length < other.m_length ? m_length : other.m_length;
  for (int i = 0; i < n; ++i) {
    char16_t a = m_text[i];
    char16_t b = other.m_text[i];
    if (a == b) continue;
    // Little-endian byte order: the low byte decides first.
    int lowA = a & 0xFF;
    int lowB = b & 0xFF;
    if (lowA != lowB) return lowA < lowB ? -1 : 1;
    // Example: 0x0141 against 0x0240 compares the low bytes 0x41 and 0x40 and returns 1, although
    // the first unit is numerically smaller.
    return (a >> 8) < (b >> 8) ? -1 : 1;
  }
  if (m_length == other.m_length) return 0;
  // When one text is a prefix of the other, the shorter one is smaller.
  return m_length < other.m_length ? -1 : 1;
}

bool String::equals(const String& other) const {
  return m_length == other.m_length &&
         std::memcmp(m_text, other.m_text, sizeof(char16_t) * static_cast<size_t>(m_length)) == 0;
}

bool String::toBool() const {
  // The length check comes first, so texts that cannot match skip the lower-cased copy.
  return m_length == 4 && toLower().equals(u"true");
}

uint32_t String::hashCode() const {
  uint32_t h = 0;
  // Example: "ab" gives 97 * 5 + 98 = 583; the value wraps modulo 2^32 on long texts.
  for (int i = 0; i < m_length && m_text[i] != 0; ++i) h = h * 5 + m_text[i];
  return h;
}

// ---------------------------------------------------------------- numbers

String String::valueOf(signed char value) {
  return formatInteger(value);
}
String String::valueOf(short value) {
  return formatInteger(value);
}
String String::valueOf(int value) {
  return formatInteger(value);
}
String String::valueOf(unsigned int value) {
  return formatUnsigned(value);
}
String String::valueOf(long value) {
  return formatInteger(value);
}
String String::valueOf(unsigned long value) {
  return formatUnsigned(value);
}
String String::valueOf(long long value) {
  return formatInteger(value);
}
String String::valueOf(unsigned long long value) {
  return formatUnsigned(value);
}

String String::valueOf(double value) {
  // to_chars in general form with a precision is "%.15g" without the locale's decimal point.
  char buffer[2048];
  // to_chars needs no locale and reports where the text ends through r.ptr.
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
  return String::fromUtf8(buffer, static_cast<int>(r.ptr - buffer));
}

String String::fromBool(bool value) {
  return value ? String(u"true") : String(u"false");
}

String String::hexOf(int value) {
  // Negating as unsigned gives the magnitude even for INT_MIN, whose magnitude does not fit in
  // int: -2147483648 gives "-80000000".
  unsigned int magnitude =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  char buffer[16];
  auto r = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, 16);
  String text = String::fromUtf8(buffer, static_cast<int>(r.ptr - buffer));
  return value < 0 ? u"-" + text : text;
}

signed char String::toSignedChar() const {
  // The C runtime's 32-bit long, then the low 8 bits.
  return static_cast<signed char>(parseDecimal(m_text, m_length, INT_MIN, INT_MAX));
}

short String::toShort() const {
  return static_cast<short>(parseDecimal(m_text, m_length, INT_MIN, INT_MAX));
}

int String::toInt() const {
  return static_cast<int>(parseDecimal(m_text, m_length, INT_MIN, INT_MAX));
}

long long String::toLongLong() const {
  return parseDecimal(m_text, m_length, LLONG_MIN, LLONG_MAX);
}

double String::toDouble() const {
  // Only ASCII can belong to a number: parse an ASCII copy with the C locale's rules, so that
  // a process locale (set by Qt, say) cannot change the decimal point.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string ascii;
  ascii.reserve(static_cast<size_t>(m_length));
  // The copy stops at the first 0 unit or the first unit of 127 or above, so strtod_l sees only
  // the leading ASCII part of the text.
  for (int i = 0; i < m_length && m_text[i] != 0 && m_text[i] < 127; ++i)
    ascii.push_back(static_cast<char>(m_text[i]));
  return strtod_l(ascii.c_str(), nullptr, cLocale);
}

long long String::hexToLongLong() const {
  bool negative = m_length > 0 && m_text[0] == u'-';
  uint64_t value = 0;
  uint64_t weight = 1;
  // Example: "-ff" adds 15 + 15 * 16 = 255, stops at "-" and returns -255; "12g34" stops at "g"
  // and returns 0x34 = 52.
  for (int i = m_length - 1; i >= 0; --i) {
    char16_t u = m_text[i];
    uint64_t digit;
    if (u >= u'0' && u <= u'9') {
      digit = u - u'0';
    } else if (u >= u'A' && u <= u'F') {
      digit = u - u'A' + 10;
    } else if (u >= u'a' && u <= u'f') {
      digit = u - u'a' + 10;
    } else {
      break;
    }
    value += digit * weight;
    weight *= 16;
  }
  // Unsigned negation wraps modulo 2^64, so the cast below yields the negative value.
  if (negative) value = 0 - value;
  return static_cast<long long>(value);
}

int String::hexToInt() const {
  // Keeps the low 32 bits of the 64-bit result.
  return static_cast<int>(hexToLongLong());
}

// ---------------------------------------------------------------- operators

String operator+(const String& a, const String& b) {
  String result;
  // Reserving the total once lets both appends write without reallocating.
  result.reserve(a.length() + b.length());
  result.append(a);
  result.append(b);
  return result;
}

String operator+(const String& a, const char16_t* b) {
  return a + String(b);
}
String operator+(const char16_t* a, const String& b) {
  return String(a) + b;
}
String operator+(const String& a, char16_t b) {
  String result(a);
  result.append(b);
  return result;
}
String operator+(char16_t a, const String& b) {
  return String(&a, 1) + b;
}
bool operator==(const String& a, const String& b) {
  return a.equals(b);
}
bool operator!=(const String& a, const String& b) {
  return !a.equals(b);
}
// Literal comparisons are frequent (protocol words, header names): compare without copying.
static bool equalsTerminated(const String& a, const char16_t* b) {
  // A null literal equals only the empty text.
  if (!b) return a.isEmpty();
  const char16_t* p = a.data();
  int n = a.length();
  for (int i = 0; i < n; ++i)
    if (b[i] != p[i] || b[i] == 0) return false;
  return b[n] == 0;
}

bool operator==(const String& a, const char16_t* b) {
  return equalsTerminated(a, b);
}
bool operator!=(const String& a, const char16_t* b) {
  return !equalsTerminated(a, b);
}
bool operator==(const char16_t* a, const String& b) {
  return equalsTerminated(b, a);
}
bool operator!=(const char16_t* a, const String& b) {
  return !equalsTerminated(b, a);
}
bool operator<(const String& a, const String& b) {
  return a.compare(b) < 0;
}
bool operator>(const String& a, const String& b) {
  return a.compare(b) > 0;
}
bool operator<=(const String& a, const String& b) {
  return a.compare(b) <= 0;
}
bool operator>=(const String& a, const String& b) {
  return a.compare(b) >= 0;
}

std::ostream& operator<<(std::ostream& out, const String& text) {
  // Goes through toStdString, so the stream receives the UTF-8 bytes.
  return out << text.toStdString();
}

}  // namespace core
}  // namespace gt
