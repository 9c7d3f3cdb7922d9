#pragma once
// A non-owning read cursor over bytes, the byte twin of StringScanner; the bytes must outlive it.
// Used by the HTTP message parser.

#include <cstdint>

#include "core/lang/Binary.h"

namespace gt {
namespace core {

class BinaryScanner {
 public:
  BinaryScanner();
  // A null pointer or a non-positive count gives an empty scanner.
  BinaryScanner(const void* data, int count);
  explicit BinaryScanner(const Binary& bytes);
  virtual ~BinaryScanner() = default;

  int getPosition() const { return m_position; }
  // Clamped into 0..length.
  void setPosition(int position);
  int length() const { return m_length; }
  bool isEnd() const { return m_position >= m_length; }
  int remaining() const { return m_length - m_position; }

  // The bytes from the position to the end; the position does not move.
  Binary rest() const;
  // Absolute index of the first occurrence of needle at or after the position, or -1 (an empty
  // needle gives -1).
  int find(const void* needle, int count) const;
  int find(const Binary& needle) const { return find(needle.data(), needle.length()); }
  // The bytes before the next occurrence of delimiter (or the rest when there is none); the
  // position then moves past the occurrence, or stops at it when keepDelimiter is set.
  Binary readUntil(const Binary& delimiter, bool keepDelimiter = false);
  Binary readUntil(const char* delimiter, bool keepDelimiter = false);  // 0-terminated
  Binary readUntil(const void* delimiter, int count, bool keepDelimiter);
  // Moves the position by count bytes (clamped).
  void skip(int count);

 private:
  const uint8_t* m_data;
  int m_length;
  int m_position;
};

}  // namespace core
}  // namespace gt
