#include "core/io/StreamBuffer.h"

#include "core/lang/Assert.h"

namespace gt {
namespace core {

StreamBuffer::StreamBuffer(int limit, int compactThreshold)
    : m_limit(limit < 0 ? 0 : limit), m_threshold(compactThreshold < 0 ? 0 : compactThreshold) {}

bool StreamBuffer::write(const Binary& bytes) {
  return write(bytes.data(), bytes.length());
}

bool StreamBuffer::write(const void* data, int count) {
  if (count <= 0 || data == nullptr) return true;
  // 64-bit sums: the limit may be INT_MAX.
  if (static_cast<long long>(available()) + count > m_limit) return false;
  // Consumed bytes go once they outweigh the unread ones (moving the rest then costs no more
  // than what was consumed since the last move), or when the limit needs their room. Without
  // this a stream whose frames straddle reads never empties and would grow up to the limit.
  if (m_pos > 0 &&
      (m_pos >= available() || static_cast<long long>(m_buf.length()) + count > m_limit)) {
    compact();
    GT_ASSERT(m_buf.length() + count <= m_limit);
  }
  m_buf.append(data, count);
  return true;
}

bool StreamBuffer::peek(Binary& out, int n) const {
  if (n < 0) return false;
  if (n == 0) {
    out.clear();
    return true;
  }
  if (available() == 0) return false;
  out.assign(data(), n < available() ? n : available());
  return true;
}

bool StreamBuffer::read(Binary& out, int n) {
  if (!peek(out, n)) return false;
  skip(n);
  return true;
}

void StreamBuffer::skip(int n) {
  if (n <= 0) return;
  if (n < available()) {
    m_pos += n;
    return;
  }
  m_buf.clear();
  m_pos = 0;
  compact();
}

void StreamBuffer::dropLast(int n) {
  if (n <= 0) return;
  if (n >= available()) {
    m_buf.clear();
    m_pos = 0;
    compact();
    return;
  }
  m_buf.truncate(m_buf.length() - n);
}

void StreamBuffer::compact() {
  const int rest = available();
  if (rest == 0) {
    m_pos = 0;
    if (m_buf.capacity() > m_threshold) {
      Binary empty;
      m_buf.swap(empty);
    } else {
      m_buf.clear();
    }
    return;
  }
  if (m_pos == 0) return;
  if (m_buf.capacity() > m_threshold) {
    Binary fresh(data(), rest);
    m_buf.swap(fresh);
  } else {
    m_buf.erase(0, m_pos);
  }
  m_pos = 0;
}

void StreamBuffer::clear() {
  m_buf.clear();
  m_pos = 0;
  compact();
}

}  // namespace core
}  // namespace gt
