/*
 * Walks a borrowed UTF-16 buffer with one position that every read starts from. The find methods
 * search from the position without moving it and return absolute indices. Each readUntil turns
 * such an index into text through _take, which copies from the position up to the match and then
 * moves the position onto or past it. The position stays within 0 and the length, and a scanner
 * without a buffer yields empty texts and -1.
 */
#include "core/lang/StringScanner.h"

namespace gt {
namespace core {

StringScanner::StringScanner() : m_text(nullptr), m_length(0), m_position(0) {}

StringScanner::StringScanner(const char16_t* text, int count) : StringScanner() {
  if (text && count > 0) {
    m_text = text;
    m_length = count;
  }
}

StringScanner::StringScanner(const char16_t* begin, const char16_t* end) : StringScanner() {
  if (begin && end > begin) {
    m_text = begin;
    m_length = static_cast<int>(end - begin);
  }
}

StringScanner::StringScanner(const String& text) : StringScanner(text.data(), text.length()) {}

StringScanner::~StringScanner() = default;

void StringScanner::setPosition(int position) {
  if (position < 0) position = 0;
  if (position > m_length) position = m_length;
  m_position = position;
}

void StringScanner::skip(int count) {
  // Summing in 64 bits keeps a position near INT_MAX plus a large count from wrapping negative
  // before the clamp.
  long long target = static_cast<long long>(m_position) + count;
  setPosition(target < 0 ? 0 : target > m_length ? m_length : static_cast<int>(target));
}

String StringScanner::rest() const {
  if (!m_text) return String();
  return String(m_text + m_position, m_length - m_position);
}

int StringScanner::find(const String& needle) const {
  int k = needle.length();
  if (k == 0 || !m_text) return -1;
  const char16_t* n = needle.data();
  // Stopping once fewer than k units remain means a needle longer than the rest gives -1 without
  // reading past the end.
  for (int i = m_position; i + k <= m_length; ++i) {
    int j = 0;
    while (j < k && m_text[i + j] == n[j]) ++j;
    if (j == k) return i;
  }
  return -1;
}

int StringScanner::find(char16_t unit) const {
  for (int i = m_position; i < m_length; ++i)
    if (m_text[i] == unit) return i;
  return -1;
}

String StringScanner::_take(int end, int next) {
  String out;
  if (m_text) out = String(m_text + m_position, end - m_position);
  m_position = next > m_length ? m_length : next;
  return out;
}

String StringScanner::readUntil(const String& delimiter, bool keepDelimiter) {
  int found = find(delimiter);
  // No match consumes everything: the rest is returned and the scanner ends at its length.
  if (found < 0) return _take(m_length, m_length);
  return _take(found, keepDelimiter ? found : found + delimiter.length());
}

String StringScanner::readUntil(char16_t delimiter, bool keepDelimiter) {
  int found = find(delimiter);
  if (found < 0) return _take(m_length, m_length);
  return _take(found, keepDelimiter ? found : found + 1);
}

String StringScanner::readUntil(const Set<char16_t>& delimiters, char16_t* found,
                                bool keepDelimiter) {
  if (found) *found = 0;
  for (int i = m_position; i < m_length; ++i) {
    if (delimiters.contains(m_text[i])) {
      if (found) *found = m_text[i];
      return _take(i, keepDelimiter ? i : i + 1);
    }
  }
  return _take(m_length, m_length);
}

}  // namespace core
}  // namespace gt
