#pragma once
// A bounded in-memory byte queue that protocol parsers read from: bytes are appended at the end
// and consumed from a read position. Owned by one channel or codec; not synchronised.
//
// The limit bounds what the buffer may hold; a write that cannot fit even after dropping the
// consumed bytes is refused whole, which callers treat as a protocol error.

#include <cstdint>

#include "core/lang/Binary.h"

namespace gt {
namespace core {

class StreamBuffer {
 public:
  // Negative values count as 0. threshold: above this capacity compaction reallocates to size
  // instead of moving the bytes in place, so a burst does not pin a big array for ever.
  StreamBuffer(int limit, int compactThreshold);
  virtual ~StreamBuffer() = default;

  // Appends all the bytes or nothing; false when unread + new bytes would exceed the limit.
  // Drops the consumed bytes first once they are at least as many as the unread ones, so the
  // array stays within about twice the unread bytes plus the write.
  bool write(const Binary& bytes);
  bool write(const void* data, int count);

  int available() const { return m_buf.length() - m_pos; }
  bool isEmpty() const { return m_pos == m_buf.length(); }
  // The unread bytes (available() of them).
  const uint8_t* data() const { return m_buf.data() + m_pos; }

  // Copies min(n, available) unread bytes into out without consuming them. n < 0 fails; n == 0
  // clears out and succeeds; nothing unread fails.
  bool peek(Binary& out, int n) const;
  // peek, then skip(n).
  bool read(Binary& out, int n);
  // Consumes n bytes; n >= available empties the buffer.
  void skip(int n);
  // Removes n bytes from the end; n >= available empties the buffer.
  void dropLast(int n);
  // Drops the consumed bytes and puts the read position back to 0.
  void compact();
  void clear();

  int getLimit() const { return m_limit; }
  // Later writes are checked against the new limit; what is held stays.
  void setLimit(int limit) { m_limit = limit < 0 ? 0 : limit; }
  int getCompactThreshold() const { return m_threshold; }
  int capacity() const { return m_buf.capacity(); }

 private:
  Binary m_buf;
  int m_pos = 0;
  int m_limit;
  int m_threshold;
};

}  // namespace core
}  // namespace gt
