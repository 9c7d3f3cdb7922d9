/*
 * Implements a read cursor over a borrowed byte range: the constructors fix the range, and find,
 * readUntil, skip and setPosition inspect or move a position kept within 0..length. The three
 * readUntil overloads all funnel into the pointer-and-count one, which relies on find.
 */
#include "core/io/BinaryScanner.h"

#include <cstring>

namespace gt {
namespace core {

BinaryScanner::BinaryScanner() : m_data(nullptr), m_length(0), m_position(0) {}

BinaryScanner::BinaryScanner(const void* data, int count)
    : m_data(static_cast<const uint8_t*>(data)), m_length(count), m_position(0) {
  // Normalising here means m_data is null exactly when m_length is 0, so the other methods need no
  // separate null check.
  if (data == nullptr || count <= 0) {
    m_data = nullptr;
    m_length = 0;
  }
}

BinaryScanner::BinaryScanner(const Binary& bytes) : BinaryScanner(bytes.data(), bytes.length()) {}

void BinaryScanner::setPosition(int position) {
  m_position = position < 0 ? 0 : (position > m_length ? m_length : position);
}

Binary BinaryScanner::rest() const {
  return Binary(m_data + m_position, m_length - m_position);
}

int BinaryScanner::find(const void* needle, int count) const {
  if (needle == nullptr || count <= 0 || count > remaining()) return -1;
  const uint8_t* n = static_cast<const uint8_t*>(needle);
  const uint8_t* p = m_data + m_position;
  // last is the final index where count bytes still fit, e.g. length 10 and count 3 give index 7.
  const uint8_t* last = m_data + m_length - count;
  while (p <= last) {
    // memchr jumps to the next byte equal to the needle's first byte, searching up to last
    // inclusive, so memcmp runs only at candidate starts.
    p = static_cast<const uint8_t*>(std::memchr(p, n[0], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return -1;
    if (std::memcmp(p, n, static_cast<size_t>(count)) == 0) return static_cast<int>(p - m_data);
    ++p;
  }
  return -1;
}

Binary BinaryScanner::readUntil(const void* delimiter, int count, bool keepDelimiter) {
  const int at = find(delimiter, count);
  if (at < 0) {
    Binary all = rest();
    m_position = m_length;
    return all;
  }
  // at is an absolute index, so the slice length is at minus the current position.
  Binary before(m_data + m_position, at - m_position);
  m_position = keepDelimiter ? at : at + count;
  return before;
}

Binary BinaryScanner::readUntil(const Binary& delimiter, bool keepDelimiter) {
  return readUntil(delimiter.data(), delimiter.length(), keepDelimiter);
}

Binary BinaryScanner::readUntil(const char* delimiter, bool keepDelimiter) {
  // A null delimiter gives count 0, which find rejects, so the whole rest is returned.
  const int count = delimiter == nullptr ? 0 : static_cast<int>(std::strlen(delimiter));
  return readUntil(delimiter, count, keepDelimiter);
}

void BinaryScanner::skip(int count) {
  // The sum is formed in long long so a large count cannot overflow int; setPosition then clamps a
  // negative result to 0.
  setPosition(static_cast<int>(static_cast<long long>(m_position) + count > m_length
                                   ? m_length
                                   : m_position + static_cast<long long>(count)));
}

}  // namespace core
}  // namespace gt
