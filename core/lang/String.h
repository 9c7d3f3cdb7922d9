#pragma once
// The one text type of the system: a growable run of UTF-16 code units, always 0-terminated.
// Value type (deep copies); converted to bytes only at the edges (files, sockets, pipes).

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "core/lang/Binary.h"

namespace gt {
namespace core {

class String {
 public:
  // The empty text, sharing the static empty buffer.
  String();
  // From a 0-terminated array; a null pointer gives the empty text.
  String(const char16_t* text);  // NOLINT: implicit so that u"..." literals read naturally
  // From a pointer and a count (count <= 0 or null pointer: empty).
  String(const char16_t* text, int count);
  // From a begin/end pointer pair.
  String(const char16_t* begin, const char16_t* end);
  // count copies of unit (count < 1: empty).
  String(int count, char16_t unit);
  // A sub-range of other; start and count are clamped into range.
  String(const String& other, int start, int count);
  String(const String& other);
  String(String&& other) noexcept;
  virtual ~String();

  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(const char16_t* text);
  // Replaces the text by count units from text; safe when text lies inside this string.
  String& assign(const char16_t* text, int count);
  void swap(String& other) noexcept;

  // ---- byte encodings ----
  // UTF-8 decoding: malformed bytes become U+FFFD, stops at the first 0 byte, a leading
  // byte-order mark is skipped when the input is longer than 2 bytes.
  static String fromUtf8(const Binary& bytes);
  static String fromUtf8(const char* text);  // 0-terminated
  static String fromUtf8(const char* text, int count);
  static String fromUtf8(const std::string& text);
  // The system ("ANSI") code page: UTF-8 on Linux, without byte-order-mark handling.
  static String fromAnsi(const Binary& bytes);
  static String fromAnsi(const char* text);
  // UTF-8 without byte-order mark; stops at the first 0 unit.
  Binary toUtf8() const;
  std::string toStdString() const;  // UTF-8
  // The local (console / socket library) code page: UTF-8 on Linux.
  Binary toLocal() const;
  Binary toAnsi() const;

  // ---- access ----
  int length() const { return m_length; }
  int capacity() const { return m_capacity; }
  bool isEmpty() const { return m_length == 0; }
  const char16_t* c_str() const { return m_text; }
  const char16_t* data() const { return m_text; }
  // Index outside 0..length-1 throws OutOfRangeException.
  char16_t at(int index) const;
  char16_t operator[](int index) const { return at(index); }
  char16_t& operator[](int index);
  const char16_t* begin() const { return m_text; }
  const char16_t* end() const { return m_text + m_length; }

  // ---- append ----
  String& append(const String& text);
  String& append(const char16_t* text);
  String& append(const char16_t* text, int count);
  String& append(char16_t unit);
  String& append(const String& text, int start, int count);  // clamped sub-range
  String& append(int count, char16_t unit);                  // count < 1 does nothing
  String& operator+=(const String& text) { return append(text); }
  String& operator+=(const char16_t* text) { return append(text); }
  String& operator+=(char16_t unit) { return append(unit); }

  // ---- size ----
  void resize(int count, char16_t fill = 0);  // negative counts as 0
  void clear();
  // Keeps the first count units (count >= length: unchanged; negative: cleared).
  void truncate(int count);
  void reserve(int count);
  void compact();

  // ---- insert / erase ----
  String& insert(int index, const String& text);
  String& insert(int index, char16_t unit);
  String& erase(int index, int count);
  String& replace(int index, int count, const String& text);

  // ---- search (not found: -1) ----
  int indexOf(char16_t unit, int start = 0) const;
  int lastIndexOf(char16_t unit) const;
  // An empty needle or a negative start gives -1.
  int indexOf(const String& needle, int start = 0) const;
  int lastIndexOf(const String& needle) const;
  bool contains(char16_t unit) const { return indexOf(unit) >= 0; }
  bool contains(const String& needle) const { return indexOf(needle) >= 0; }
  bool startsWith(const String& prefix) const;
  bool endsWith(const String& suffix) const;

  // ---- replace in place ----
  String& replace(char16_t from, char16_t to);
  // Every non-overlapping occurrence, left to right; an empty needle changes nothing.
  String& replace(const String& needle, const String& replacement);
  String& remove(const String& needle);

  // ---- truncate in place (the match itself is always removed) ----
  String& keepBeforeFirst(char16_t unit);         // not found: unchanged
  String& keepBeforeFirst(const String& needle);  // not found: unchanged
  String& keepBeforeLast(char16_t unit);          // not found: cleared
  String& keepBeforeLast(const String& needle);   // not found: cleared
  String& keepAfterFirst(char16_t unit);          // not found: cleared
  String& keepAfterFirst(const String& needle);   // not found: cleared
  String& keepAfterLast(char16_t unit);           // not found: unchanged
  String& keepAfterLast(const String& needle);    // not found: unchanged

  // ---- sub-texts ----
  String left(int count) const;
  String right(int count) const;
  String mid(int start, int count) const;          // clamped
  String beforeFirst(char16_t unit) const;         // not found: whole text
  String beforeFirst(const String& needle) const;  // not found: whole text
  String beforeLast(char16_t unit) const;          // not found: whole text
  String beforeLast(const String& needle) const;   // not found: whole text
  String afterFirst(char16_t unit) const;          // not found: empty
  String afterFirst(const String& needle) const;   // not found: empty
  String afterLast(char16_t unit) const;           // not found: whole text
  String afterLast(const String& needle) const;    // not found: whole text

  // ---- trim in place (white space is exactly units 9..13 and 32) ----
  String& trim();
  String& trimStart();
  String& trimEnd();
  String& trim(char16_t unit);
  String& trimStart(char16_t unit);
  String& trimEnd(char16_t unit);
  // Repetitions of a text: all of them from the end; from the start each one that is
  // followed by at least one more unit. Both ends: end first, then start.
  String& trim(const String& text);
  String& trimStart(const String& text);
  String& trimEnd(const String& text);
  String trimmed() const;

  // ---- case (ASCII letters only) ----
  String toLower() const;
  String toUpper() const;

  // ---- compare ----
  // Byte-wise over the little-endian UTF-16 bytes, then the shorter one is smaller.
  int compare(const String& other) const;
  bool equals(const String& other) const;
  // True exactly when the ASCII-lower-cased text equals "true".
  bool toBool() const;
  // h = h * 5 + unit over the units up to the first 0 unit (unsigned 32-bit).
  uint32_t hashCode() const;

  // ---- numbers ----
  static String valueOf(signed char value);
  static String valueOf(short value);
  static String valueOf(int value);
  static String valueOf(unsigned int value);
  static String valueOf(long value);
  static String valueOf(unsigned long value);
  static String valueOf(long long value);
  static String valueOf(unsigned long long value);
  static String valueOf(double value);  // "%.15lg"
  static String fromBool(bool value);   // "true" / "false"
  // A bool would silently promote to int and read "1"; fromBool gives the "true" text.
  static String valueOf(bool value) = delete;
  // Hexadecimal text of the magnitude (lower case), with "-" in front for a negative value.
  static String hexOf(int value);
  // Decimal parses with the C runtime rules: leading white space and sign accepted, stop at
  // the first non-digit, empty or non-numeric text gives 0, out-of-range values saturate.
  signed char toSignedChar() const;
  short toShort() const;
  int toInt() const;
  long long toLongLong() const;
  double toDouble() const;
  // Reads from the last unit backwards until the first non-hex unit; "-" at the start negates.
  int hexToInt() const;
  long long hexToLongLong() const;

 private:
  void _grow(int count);
  bool _isShared() const;
  void _setLength(int length);

  char16_t* m_text;
  int m_capacity;
  int m_length;
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char16_t* b);
String operator+(const char16_t* a, const String& b);
String operator+(const String& a, char16_t b);
String operator+(char16_t a, const String& b);
bool operator==(const String& a, const String& b);
bool operator!=(const String& a, const String& b);
bool operator==(const String& a, const char16_t* b);
bool operator!=(const String& a, const char16_t* b);
bool operator==(const char16_t* a, const String& b);
bool operator!=(const char16_t* a, const String& b);
bool operator<(const String& a, const String& b);
bool operator>(const String& a, const String& b);
bool operator<=(const String& a, const String& b);
bool operator>=(const String& a, const String& b);
inline void swap(String& a, String& b) noexcept {
  a.swap(b);
}

// Writes the text as UTF-8 (for logs and test output).
std::ostream& operator<<(std::ostream& out, const String& text);

}  // namespace core
}  // namespace gt

namespace std {
template <>
struct hash<gt::core::String> {
  size_t operator()(const gt::core::String& s) const noexcept { return s.hashCode(); }
};
}  // namespace std
