/*
 * Writes Any values, dictionaries and arrays as JSON text. A caller opens the builder with begin,
 * choosing compact or pretty output, then may call write any number of times. Each write clears
 * the output and descends through _value, _object and _array, which share m_depth for both
 * indentation and the nesting limit. Pretty output puts each member on its own CR LF line,
 * indented with one tab per level.
 */
#include "core/lang/JsonBuilder.h"

#include <charconv>
#include <cstdio>
#include <typeinfo>

namespace gt {
namespace core {

namespace {

void appendAscii(String& out, const char* text, int count) {
  // Widens ASCII bytes into UTF-16 units in chunks of 64, so any count is handled with one fixed
  // local buffer.
  char16_t units[64];
  while (count > 0) {
    const int n = count < 64 ? count : 64;
    for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[i]);
    out.append(units, n);
    text += n;
    count -= n;
  }
}

void appendInteger(String& out, long long v) {
  // 24 bytes fit any long long; its longest text, the minimum value, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  appendAscii(out, buf, static_cast<int>(r.ptr - buf));
}

void appendDouble(String& out, double v) {
  // "%.15lg" in the C locale: to_chars with a precision is defined as printf in the C locale.
  char buf[512];
  // General format with 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20".
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 15);
  appendAscii(out, buf, static_cast<int>(r.ptr - buf));
}

// Backslash, double quote, CR, LF, FF, BS and TAB are escaped; everything else goes as it is.
void appendEscaped(String& out, const String& text) {
  const char16_t* p = text.data();
  const int length = text.length();
  // start marks the first character not yet copied, so each run between escapes goes out in one
  // append; for a"b the output is a, then \", then b.
  int start = 0;
  for (int i = 0; i < length; ++i) {
    char16_t escape;
    switch (p[i]) {
      case u'\\':
        escape = u'\\';
        break;
      case u'"':
        escape = u'"';
        break;
      case 13:
        escape = u'r';
        break;
      case 10:
        escape = u'n';
        break;
      case 12:
        escape = u'f';
        break;
      case 8:
        escape = u'b';
        break;
      case 9:
        escape = u't';
        break;
      default:
        continue;
    }
    if (i > start) out.append(p + start, i - start);
    out.append(u'\\');
    out.append(escape);
    start = i + 1;
  }
  if (length > start) out.append(p + start, length - start);
}

}  // namespace

// Closing on destruction only clears the open flag; nothing is flushed.
JsonBuilder::~JsonBuilder() {
  end();
}

bool JsonBuilder::begin(bool pretty) {
  // A second begin without end is refused, and the first call's pretty setting stays in force.
  if (m_open) return false;
  m_pretty = pretty;
  m_depth = 0;
  m_open = true;
  return true;
}

void JsonBuilder::end() {
  m_open = false;
}

bool JsonBuilder::write(const Any& value, String* out) {
  if (!m_open || out == nullptr) return false;
  out->clear();
  const bool ok = _value(value, *out);
  // Reset after every write because a failed nested _object or _array returns without undoing its
  // increment.
  m_depth = 0;
  return ok;
}

bool JsonBuilder::write(const Dictionary<Any>& value, String* out) {
  if (!m_open || out == nullptr) return false;
  out->clear();
  const bool ok = _object(value, *out);
  m_depth = 0;
  return ok;
}

bool JsonBuilder::write(const Array<Any>& value, String* out) {
  if (!m_open || out == nullptr) return false;
  out->clear();
  const bool ok = _array(value, *out);
  m_depth = 0;
  return ok;
}

void JsonBuilder::_newLine(String& out) const {
  if (!m_pretty) return;
  out.append(u"\r\n", 2);
  // At depth 2 the line break is followed by two tabs.
  if (m_depth > 0) out.append(m_depth, u'\t');
}

bool JsonBuilder::_value(const Any& value, String& out) {
  if (value.isNull()) {
    out.append(u"null", 4);
    return true;
  }
  // Dispatch is on the exact stored type, so any type not listed here, such as unsigned or float,
  // makes the write fail.
  const std::type_info& type = value.type().info();
  if (type == typeid(String)) {
    out.append(u'"');
    appendEscaped(out, value.as<String>());
    out.append(u'"');
  } else if (type == typeid(Dictionary<Any>)) {
    return _object(value.as<Dictionary<Any>>(), out);
  } else if (type == typeid(Array<Any>)) {
    return _array(value.as<Array<Any>>(), out);
  } else if (type == typeid(signed char)) {
    appendInteger(out, value.as<signed char>());
  } else if (type == typeid(short)) {
    appendInteger(out, value.as<short>());
  } else if (type == typeid(int)) {
    appendInteger(out, value.as<int>());
  } else if (type == typeid(long long)) {
    appendInteger(out, value.as<long long>());
  } else if (type == typeid(double)) {
    appendDouble(out, value.as<double>());
  } else if (type == typeid(bool)) {
    if (value.as<bool>()) {
      out.append(u"true", 4);
    } else {
      out.append(u"false", 5);
    }
  } else if (type == typeid(Binary)) {
    // The bytes themselves are not written; every Binary becomes the same quoted placeholder.
    out.append(u"\"<BINARY>\"", 10);
  } else {
    return false;
  }
  return true;
}

bool JsonBuilder::_object(const Dictionary<Any>& value, String& out) {
  // m_depth counts the containers already open, so a container nested deeper than MAX_DEPTH levels
  // returns false before anything of it is written.
  if (m_depth >= MAX_DEPTH) return false;
  out.append(u'{');
  if (!value.isEmpty()) {
    ++m_depth;
    _newLine(out);
    bool first = true;
    for (const auto& entry : value) {
      if (!first) {
        out.append(u',');
        _newLine(out);
      }
      first = false;
      out.append(u'"');
      out.append(entry.first);  // keys go out unescaped
      out.append(u"\":", 2);
      if (!_value(entry.second, out)) return false;
    }
    // Decremented before the closing line break so the brace lines up with the parent's
    // indentation: pretty {"a":1} at top level comes out as {, CR LF, tab, "a":1, CR LF, }.
    --m_depth;
  }
  // An empty object skips the inner lines and gives {} when compact, or {, CR LF, } when pretty.
  _newLine(out);
  out.append(u'}');
  return true;
}

bool JsonBuilder::_array(const Array<Any>& value, String& out) {
  if (m_depth >= MAX_DEPTH) return false;
  out.append(u'[');
  if (!value.isEmpty()) {
    ++m_depth;
    _newLine(out);
    for (int i = 0; i < value.count(); ++i) {
      if (i > 0) {
        out.append(u',');
        _newLine(out);
      }
      // A failing element stops the array at once, and the text written so far stays in out.
      if (!_value(value[i], out)) return false;
    }
    --m_depth;
  }
  _newLine(out);
  out.append(u']');
  return true;
}

}  // namespace core
}  // namespace gt
