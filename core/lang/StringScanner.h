#pragma once
// A non-owning read cursor over a run of UTF-16 code units; the text must outlive it.

#include "core/lang/Set.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class StringScanner {
 public:
  StringScanner();
  // A null pointer or a non-positive count gives an empty scanner.
  StringScanner(const char16_t* text, int count);
  StringScanner(const char16_t* begin, const char16_t* end);
  // Scans text's units; text must outlive the scanner.
  explicit StringScanner(const String& text);
  virtual ~StringScanner();

  int getPosition() const { return m_position; }
  // Clamped into 0..length.
  void setPosition(int position);
  int length() const { return m_length; }
  bool isEnd() const { return m_position >= m_length; }
  // Units remaining after the position.
  int remaining() const { return m_length - m_position; }

  // The text from the position to the end; the position does not move.
  String rest() const;
  // First occurrence of needle at or after the position (absolute index), or -1; an empty
  // needle gives -1.
  int find(const String& needle) const;
  int find(char16_t unit) const;
  // The text before the next occurrence (or the rest when there is none); the position then
  // moves past the occurrence, or stops at it when keepDelimiter is set.
  String readUntil(const String& delimiter, bool keepDelimiter = false);
  String readUntil(char16_t delimiter, bool keepDelimiter = false);
  // The same with the first unit that belongs to delimiters; found receives that unit, or 0
  // when none was found (found may be null).
  String readUntil(const Set<char16_t>& delimiters, char16_t* found, bool keepDelimiter = false);
  // Moves the position by count units (clamped).
  void skip(int count);

 private:
  String _take(int end, int next);

  const char16_t* m_text;
  int m_length;
  int m_position;
};

}  // namespace core
}  // namespace gt
