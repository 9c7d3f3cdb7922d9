#pragma once
// Turns JSON text into an Any: the entry point for every web API reply and the upgrade index.
// Lenient where the service's replies need it (a failed string, array or object falls back to a
// literal at the failure position; number tokens are never rejected; text after the top value is
// ignored). Nesting deeper than MAX_DEPTH fails instead of exhausting the stack. One owner, one
// thread.

#include "core/lang/Any.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class JsonParser {
 public:
  // Containers nested deeper than this make the parse fail.
  static constexpr int MAX_DEPTH = 512;

  JsonParser() = default;
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;
  virtual ~JsonParser();

  // Copies the text; false (and nothing changes) when already open.
  bool open(const String& text);
  // Parses one value from the start of the text. On success the result replaces *out; on failure
  // *out is left untouched. False when not open or out is null. Parsing again gives the same
  // result.
  bool parse(Any* out);
  // Drops the text; the parser can be opened again.
  void close();
  bool isOpen() const { return m_open; }

 private:
  bool _value(Any& out, int depth);
  bool _string(String& out);
  bool _number(Any& out);
  bool _array(Any& out, int depth);
  bool _object(Any& out, int depth);
  bool _literal(Any& out);
  void _skipSpace();
  bool _atEnd() const { return m_pos >= m_text.length(); }
  char16_t _peek() const { return m_text.data()[m_pos]; }

  String m_text;
  int m_pos = 0;
  String m_scratch;  // the current number token
  bool m_open = false;
};

}  // namespace core
}  // namespace gt
