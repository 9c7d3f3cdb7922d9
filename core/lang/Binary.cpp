/*
 * Implements the byte buffer. An empty Binary points at one shared constant zero byte instead of
 * allocating, and its first growth replaces that with a heap array whose size is a power of two.
 * Every writing method keeps one 0 byte just past the counted bytes. Methods that take a pointer
 * that may lie inside this buffer copy the source first, because growing frees the old array.
 */
#include "core/lang/Binary.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/lang/Base64.h"
#include "core/lang/Hex.h"
#include "core/lang/OutOfRangeException.h"

namespace gt {
namespace core {

namespace {

// Never written: every writing operation checks for it first.
const uint8_t kSharedEmpty[1] = {0};

// Returns the smallest power of two, from 32 up, that exceeds count, which leaves a slot for the
// terminator: count 31 gives 32, and count 32 gives 64. Throws bad_alloc before doubling past
// INT_MAX.
int arraySizeFor(int count) {
  int size = 32;
  while (size <= count) {
    if (size > INT_MAX / 2) throw std::bad_alloc();
    size *= 2;
  }
  return size;
}

// Clamps start into 0..length, then count into what remains: length 10, start 8 and count 5 give 8
// and 2.
void clampRange(int length, int& start, int& count) {
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  if (count > length - start) count = length - start;
}

}  // namespace

// Starts on the shared constant, so an empty Binary allocates nothing; capacity 0 means no byte of
// it may be written.
Binary::Binary() : m_data(const_cast<uint8_t*>(kSharedEmpty)), m_capacity(0), m_length(0) {}

Binary::Binary(const void* data, int count) : Binary() {
  assign(data, count);
}

Binary::Binary(const char* text) : Binary() {
  if (text) {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    assign(text, static_cast<int>(n));
  }
}

Binary::Binary(int count, uint8_t fill) : Binary() {
  append(count, fill);
}

Binary::Binary(const Binary& other) : Binary() {
  assign(other.m_data, other.m_length);
}

Binary::Binary(Binary&& other) noexcept : Binary() {
  swap(other);
}

// The shared constant was never allocated, so it must not be deleted.
Binary::~Binary() {
  if (!_isShared()) delete[] m_data;
}

Binary& Binary::operator=(const Binary& other) {
  if (this != &other) assign(other.m_data, other.m_length);
  return *this;
}

Binary& Binary::operator=(Binary&& other) noexcept {
  if (this != &other) {
    // The old buffer moves into the temporary and is freed when the temporary ends; other is left
    // empty.
    Binary moved(std::move(other));
    swap(moved);
  }
  return *this;
}

Binary& Binary::assign(const void* data, int count) {
  if (!data || count <= 0) {
    clear();
    return *this;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The range includes the terminator slot. A source inside this buffer is copied out first,
  // because reserve may free the array it points into.
  if (bytes >= m_data && bytes < m_data + m_capacity + 1) {
    Binary copy(bytes, count);
    swap(copy);
    return *this;
  }
  // Zeroing the length first makes _grow copy only the terminator, not bytes that are about to be
  // overwritten.
  m_length = 0;
  reserve(count);
  std::memcpy(m_data, bytes, static_cast<size_t>(count));
  m_length = count;
  m_data[m_length] = 0;
  return *this;
}

void Binary::swap(Binary& other) noexcept {
  std::swap(m_data, other.m_data);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_length, other.m_length);
}

bool Binary::_isShared() const {
  return m_data == kSharedEmpty;
}

void Binary::_grow(int count) {
  int size = arraySizeFor(count);
  uint8_t* data = new uint8_t[static_cast<size_t>(size)];
  // Copies the counted bytes plus the terminator; from the shared empty array that is just its
  // single 0.
  std::memcpy(data, m_data, static_cast<size_t>(m_length) + 1);
  if (!_isShared()) delete[] m_data;
  m_data = data;
  // One array slot is kept for the terminator, so capacity is one less than the array size.
  m_capacity = size - 1;
}

Binary Binary::fromStdString(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  return Binary(bytes.data(), static_cast<int>(bytes.size()));
}

std::string Binary::toStdString() const {
  return std::string(c_str(), static_cast<size_t>(m_length));
}

uint8_t Binary::at(int index) const {
  if (index < 0 || index >= m_length) throw OutOfRangeException(index, m_length);
  return m_data[index];
}

uint8_t& Binary::operator[](int index) {
  if (index < 0 || index >= m_length) throw OutOfRangeException(index, m_length);
  return m_data[index];
}

Binary& Binary::append(const Binary& other) {
  return append(other.m_data, other.m_length);
}

Binary& Binary::append(const char* text) {
  if (!text) return *this;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  return append(text, static_cast<int>(n));
}

Binary& Binary::append(const void* data, int count) {
  if (!data || count <= 0) return *this;
  if (count > INT_MAX - m_length) throw std::bad_alloc();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // The same self-overlap case as in assign: the copy's bytes lie outside this array, so appending
  // them is direct.
  if (bytes >= m_data && bytes < m_data + m_capacity + 1) {
    Binary copy(bytes, count);
    return append(copy.m_data, copy.m_length);
  }
  reserve(m_length + count);
  std::memcpy(m_data + m_length, bytes, static_cast<size_t>(count));
  m_length += count;
  m_data[m_length] = 0;
  return *this;
}

Binary& Binary::append(uint8_t byte) {
  return append(&byte, 1);
}

Binary& Binary::append(int count, uint8_t fill) {
  if (count < 1) return *this;
  if (count > INT_MAX - m_length) throw std::bad_alloc();
  reserve(m_length + count);
  std::memset(m_data + m_length, fill, static_cast<size_t>(count));
  m_length += count;
  m_data[m_length] = 0;
  return *this;
}

void Binary::resize(int count, uint8_t fill) {
  if (count < 0) count = 0;
  if (count <= m_length) {
    truncate(count);
  } else {
    append(count - m_length, fill);
  }
}

void Binary::resizeForOverwrite(int count) {
  if (count <= m_length) {
    truncate(count);
    return;
  }
  // New bytes are not set and hold whatever the array had; only the terminator is written.
  if (_isShared() || count > m_capacity) _grow(count);
  m_length = count;
  m_data[m_length] = 0;
}

void Binary::clear() {
  truncate(0);
}

void Binary::truncate(int count) {
  // The shared empty array is constant and already has length 0, so nothing is written there.
  if (_isShared() || count >= m_length) return;
  m_length = count < 0 ? 0 : count;
  m_data[m_length] = 0;
}

void Binary::reserve(int count) {
  if (count > m_capacity) _grow(count);
}

Binary Binary::mid(int start, int count) const {
  clampRange(m_length, start, count);
  return Binary(m_data + start, count);
}

Binary Binary::left(int count) const {
  return mid(0, count);
}

Binary Binary::right(int count) const {
  // Takes the last count bytes: length 10 and count 3 give mid(7, 3).
  if (count < 0) count = 0;
  if (count > m_length) count = m_length;
  return mid(m_length - count, count);
}

Binary& Binary::insert(int index, const Binary& other) {
  if (index < 0) index = 0;
  if (index >= m_length) return append(other);
  if (other.m_length == 0) return *this;
  // Copied first, so that inserting a Binary into itself still works when reserve moves the array.
  Binary copy(other);
  if (copy.m_length > INT_MAX - m_length) throw std::bad_alloc();
  reserve(m_length + copy.m_length);
  // Shifts the tail right to open the gap: with length 5, inserting 3 bytes at index 2 moves bytes
  // 2..4 to 5..7.
  std::memmove(m_data + index + copy.m_length, m_data + index,
               static_cast<size_t>(m_length - index));
  std::memcpy(m_data + index, copy.m_data, static_cast<size_t>(copy.m_length));
  m_length += copy.m_length;
  m_data[m_length] = 0;
  return *this;
}

Binary& Binary::erase(int index, int count) {
  if (index < 0) index = 0;
  if (index >= m_length || count <= 0) return *this;
  // Cut to the bytes that exist: with length 10, erase(7, 5) removes 3 bytes.
  if (count > m_length - index) count = m_length - index;
  std::memmove(m_data + index, m_data + index + count,
               static_cast<size_t>(m_length - index - count));
  m_length -= count;
  m_data[m_length] = 0;
  return *this;
}

int Binary::indexOf(uint8_t byte, int start) const {
  if (start < 0 || start >= m_length) return -1;
  const void* p = std::memchr(m_data + start, byte, static_cast<size_t>(m_length - start));
  return p ? static_cast<int>(static_cast<const uint8_t*>(p) - m_data) : -1;
}

int Binary::lastIndexOf(uint8_t byte, int start) const {
  // Any out-of-range start, including the default -1, means the search begins at the last byte; an
  // empty buffer gives -1.
  if (start < 0 || start >= m_length) start = m_length - 1;
  for (int i = start; i >= 0; --i)
    if (m_data[i] == byte) return i;
  return -1;
}

int Binary::indexOf(const Binary& needle, int start) const {
  int k = needle.m_length;
  if (k == 0 || start < 0) return -1;
  // A start at or past the end stops the loop at once and gives -1; the first-byte test runs
  // before memcmp.
  for (int i = start; i + k <= m_length; ++i)
    if (m_data[i] == needle.m_data[0] && std::memcmp(m_data + i, needle.m_data, k) == 0) return i;
  return -1;
}

int Binary::lastIndexOf(const Binary& needle) const {
  int k = needle.m_length;
  if (k == 0) return -1;
  // A needle longer than the buffer gives a negative first index, so the loop is skipped and the
  // result is -1.
  for (int i = m_length - k; i >= 0; --i)
    if (std::memcmp(m_data + i, needle.m_data, static_cast<size_t>(k)) == 0) return i;
  return -1;
}

bool Binary::equals(const Binary& other) const {
  // The lengths are compared first, so memcmp never reads past the shorter buffer.
  return m_length == other.m_length &&
         std::memcmp(m_data, other.m_data, static_cast<size_t>(m_length)) == 0;
}

String Binary::toHex() const {
  return Hex::encode(*this);
}

Binary Binary::fromHex(const String& text) {
  return Hex::decode(text);
}

String Binary::toBase64() const {
  return Base64::encode(*this);
}

Binary Binary::fromBase64(const String& text) {
  return Base64::decode(text);
}

Binary operator+(const Binary& a, const Binary& b) {
  Binary out;
  // Reserving the sum once means the two appends allocate at most once.
  out.reserve(a.length() + b.length());
  out.append(a).append(b);
  return out;
}

bool operator==(const Binary& a, const Binary& b) {
  return a.equals(b);
}
bool operator!=(const Binary& a, const Binary& b) {
  return !a.equals(b);
}

}  // namespace core
}  // namespace gt
