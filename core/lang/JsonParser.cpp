/*
 * Parses the text held by JsonParser by recursive descent. parse() resets the cursor and calls
 * _value, which looks at the first non-space unit and hands off to _string, _number, _array,
 * _object or _literal. The containers call back into _value with the depth one higher. Every
 * reader shares m_text and moves the one cursor m_pos. A failure returns false up the chain, and a
 * failed string or container is retried once as a literal from wherever the cursor stopped. open()
 * must come before parse().
 */
#include "core/lang/JsonParser.h"

#include <locale.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

namespace gt {
namespace core {

namespace {

// Capacity in units above which parse() gives m_scratch's memory back instead of keeping it for
// the next parse.
constexpr int kScratchKeep = 1048576;

bool isSpace(char16_t c) {
  // Codes 9 to 13 (tab through carriage return), the space and also the zero unit are all skipped
  // as white space.
  return (c >= 9 && c <= 13) || c == 32 || c == 0;
}

bool isNumberUnit(char16_t c) {
  // Only a lowercase 'e' belongs to a number token; the run stops at the first other unit and its
  // shape is never checked.
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e';
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Numbers are read with the C locale whatever locale the program (Qt) has set.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

Any narrowest(long long v) {
  // Picks the smallest integer type that holds v: 100 gives signed char, 200 gives short, 40000
  // gives int, and 3000000000 stays long long.
  if (v >= -128 && v <= 127) return Any(static_cast<signed char>(v));
  if (v >= -32768 && v <= 32767) return Any(static_cast<short>(v));
  if (v >= INT_MIN && v <= INT_MAX) return Any(static_cast<int>(v));
  return Any(v);
}

}  // namespace

JsonParser::~JsonParser() {
  close();
}

bool JsonParser::open(const String& text) {
  if (m_open) return false;
  m_text = text;
  m_pos = 0;
  m_open = true;
  return true;
}

void JsonParser::close() {
  m_text.clear();
  m_text.compact();
  m_scratch.clear();
  m_scratch.compact();
  m_pos = 0;
  m_open = false;
}

bool JsonParser::parse(Any* out) {
  if (!m_open || out == nullptr) return false;
  // The cursor is reset before and after, so each call reads from the start of the same text and
  // gives the same result.
  m_pos = 0;
  Any value;
  const bool ok = _value(value, 0);
  if (ok) out->swap(value);
  m_pos = 0;
  m_scratch.clear();
  // Stops a very long number token from keeping its buffer between parses.
  if (m_scratch.capacity() > kScratchKeep) m_scratch.compact();
  return ok;
}

void JsonParser::_skipSpace() {
  const char16_t* text = m_text.data();
  const int length = m_text.length();
  while (m_pos < length && isSpace(text[m_pos])) ++m_pos;
}

bool JsonParser::_value(Any& out, int depth) {
  _skipSpace();
  if (_atEnd()) return false;
  const char16_t c = _peek();
  if (c == u'"') {
    String text;
    if (_string(text)) {
      out = Any(std::move(text));
      return true;
    }
    return _literal(out);
  }
  // A leading '.' also starts a number; _number never fails, so it needs no literal fallback.
  if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'.') return _number(out);
  // The container gets depth + 1, so the outermost array is level 1 and level 513 fails. On
  // failure a literal is tried where the cursor stopped: for ["a" true the array stops at t, so
  // the whole parse yields true.
  if (c == u'[') return _array(out, depth + 1) || _literal(out);
  if (c == u'{') return _object(out, depth + 1) || _literal(out);
  return _literal(out);
}

// On failure the position is left at the unit that could not be taken, where the caller's
// literal fallback looks.
bool JsonParser::_string(String& out) {
  const char16_t* text = m_text.data();
  const int length = m_text.length();
  ++m_pos;  // the opening quote
  for (;;) {
    const int start = m_pos;
    while (m_pos < length && text[m_pos] != u'"' && text[m_pos] != u'\\') ++m_pos;
    if (m_pos > start) out.append(text + start, m_pos - start);
    if (m_pos >= length) return false;
    if (text[m_pos] == u'"') {
      ++m_pos;
      return true;
    }
    ++m_pos;  // the backslash
    if (m_pos >= length) return false;
    const char16_t e = text[m_pos];
    char16_t unit;
    switch (e) {
      case u'"':
      case u'/':
      case u'\\':
        unit = e;
        break;
      case u'b':
        unit = 8;
        break;
      case u'f':
        unit = 12;
        break;
      case u'n':
        unit = 10;
        break;
      case u'r':
        unit = 13;
        break;
      case u't':
        unit = 9;
        break;
      case u'u': {
        int v = 0;
        for (int i = 0; i < 4; ++i) {
          ++m_pos;
          const int h = m_pos < length ? hexValue(text[m_pos]) : -1;
          if (h < 0) return false;
          v = v * 16 + h;
        }
        unit = static_cast<char16_t>(v);
        break;
      }
      default:
        // Any other escaped unit fails and leaves the cursor on it.
        return false;
    }
    ++m_pos;
    out.append(unit);
  }
}

bool JsonParser::_number(Any& out) {
  const char16_t* text = m_text.data();
  const int length = m_text.length();
  const int start = m_pos;
  bool hasDot = false;
  while (m_pos < length && isNumberUnit(text[m_pos])) {
    if (text[m_pos] == u'.') hasDot = true;
    ++m_pos;
  }
  m_scratch.assign(text + start, m_pos - start);
  // A dot makes the token a double, e.g. "4.5". Otherwise it is read as a 64-bit integer and
  // narrowed, so "42" becomes a signed char.
  if (hasDot) {
    // The token holds ASCII only, so a byte copy is exact.
    std::string ascii(static_cast<size_t>(m_scratch.length()), '\0');
    for (int i = 0; i < m_scratch.length(); ++i) ascii[i] = static_cast<char>(m_scratch.data()[i]);
    out = Any(strtod_l(ascii.c_str(), nullptr, cLocale()));
  } else {
    out = narrowest(m_scratch.toLongLong());
  }
  return true;
}

bool JsonParser::_array(Any& out, int depth) {
  if (depth > MAX_DEPTH) return false;
  ++m_pos;  // "["
  _skipSpace();
  Array<Any> items;
  // Handled before the loop so that "[]" never calls _value on the bracket; "[1,]" still fails,
  // because ']' is not a value.
  if (!_atEnd() && _peek() == u']') {
    ++m_pos;
    out = Any(std::move(items));
    return true;
  }
  for (;;) {
    Any item;
    if (!_value(item, depth)) return false;
    // No up-front reservation: a fixed one (the old 16384 slots) made an input of many tiny
    // arrays cost gigabytes, and any bound taken from the remaining text is quadratic in total.
    // Geometric growth keeps memory proportional to the input.
    items.append(std::move(item));
    _skipSpace();
    if (_atEnd()) return false;
    const char16_t c = _peek();
    if (c == u']') {
      ++m_pos;
      out = Any(std::move(items));
      return true;
    }
    if (c != u',') return false;
    ++m_pos;
  }
}

bool JsonParser::_object(Any& out, int depth) {
  if (depth > MAX_DEPTH) return false;
  ++m_pos;  // "{"
  _skipSpace();
  Dictionary<Any> members;
  if (!_atEnd() && _peek() == u'}') {
    ++m_pos;
    out = Any(std::move(members));
    return true;
  }
  for (;;) {
    _skipSpace();
    if (_atEnd() || _peek() != u'"') return false;
    String key;
    if (!_string(key)) return false;
    _skipSpace();
    if (_atEnd() || _peek() != u':') return false;
    ++m_pos;
    Any value;
    if (!_value(value, depth)) return false;
    members.set(key, std::move(value));
    _skipSpace();
    if (_atEnd()) return false;
    const char16_t c = _peek();
    if (c == u'}') {
      ++m_pos;
      out = Any(std::move(members));
      return true;
    }
    if (c != u',') return false;
    ++m_pos;
  }
}

// Leaves the position unchanged when no literal matches.
bool JsonParser::_literal(Any& out) {
  static const char16_t* const kWords[] = {u"true", u"false", u"null"};
  const char16_t* text = m_text.data();
  const int length = m_text.length();
  // Each word is tried from the same position. A partial match such as "nul" moves nothing, and a
  // full match ignores what follows it, so "truex" reads true.
  for (int w = 0; w < 3; ++w) {
    const char16_t* word = kWords[w];
    int i = 0;
    while (word[i] != 0 && m_pos + i < length && text[m_pos + i] == word[i]) ++i;
    if (word[i] != 0) continue;
    m_pos += i;
    if (w == 0) {
      out = Any(true);
    } else if (w == 1) {
      out = Any(false);
    } else {
      out.clear();
    }
    return true;
  }
  return false;
}

}  // namespace core
}  // namespace gt
