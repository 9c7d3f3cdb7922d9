#pragma once
// Turns an Any, a Dictionary<Any> or an Array<Any> into JSON text, compact or pretty (CR LF and
// one tab per level). One owner, one thread.

#include "core/lang/Any.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class JsonBuilder {
 public:
  // Values nested deeper than this are not written (the write fails), so that a value built by
  // hand cannot exhaust the stack. Everything the parser accepts is within it.
  static constexpr int MAX_DEPTH = 512;

  JsonBuilder() = default;
  JsonBuilder(const JsonBuilder&) = delete;
  JsonBuilder& operator=(const JsonBuilder&) = delete;
  virtual ~JsonBuilder();

  // False when already open.
  bool begin(bool pretty);
  // Clears *out and writes the value into it. False when not open, out is null, or some nested
  // value holds a type JSON cannot express; the text written up to that point stays in *out.
  bool write(const Any& value, String* out);
  bool write(const Dictionary<Any>& value, String* out);
  bool write(const Array<Any>& value, String* out);
  void end();
  bool isOpen() const { return m_open; }

 private:
  bool _value(const Any& value, String& out);
  bool _object(const Dictionary<Any>& value, String& out);
  bool _array(const Array<Any>& value, String& out);
  void _newLine(String& out) const;

  int m_depth = 0;
  bool m_pretty = false;
  bool m_open = false;
};

}  // namespace core
}  // namespace gt
