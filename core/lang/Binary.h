#pragma once
// An owned, growable byte buffer (value type, deep copies). The bytes are always followed by
// one 0 byte that is not counted, so the buffer can be handed on as a 0-terminated text.

#include <cstdint>
#include <string>

namespace gt {
namespace core {

class String;

class Binary {
 public:
  Binary();
  Binary(const void* data, int count);  // null pointer or count <= 0: empty
  explicit Binary(const char* text);    // 0-terminated byte text, terminator not included
  Binary(int count, uint8_t fill);
  Binary(const Binary& other);
  Binary(Binary&& other) noexcept;
  virtual ~Binary();

  Binary& operator=(const Binary& other);
  Binary& operator=(Binary&& other) noexcept;
  Binary& assign(const void* data, int count);  // safe when data lies inside this buffer
  void swap(Binary& other) noexcept;

  static Binary fromStdString(const std::string& bytes);
  std::string toStdString() const;

  int length() const { return m_length; }
  int capacity() const { return m_capacity; }
  bool isEmpty() const { return m_length == 0; }
  const uint8_t* data() const { return m_data; }
  // Writable bytes; never null, but only the first length() bytes may be written.
  uint8_t* data() { return m_data; }
  const char* c_str() const { return reinterpret_cast<const char*>(m_data); }
  // Index outside 0..length-1 throws OutOfRangeException.
  uint8_t at(int index) const;
  uint8_t operator[](int index) const { return at(index); }
  uint8_t& operator[](int index);
  const uint8_t* begin() const { return m_data; }
  const uint8_t* end() const { return m_data + m_length; }

  Binary& append(const Binary& other);
  Binary& append(const char* text);             // 0-terminated
  Binary& append(const void* data, int count);  // null or count <= 0: nothing
  Binary& append(uint8_t byte);
  Binary& append(int count, uint8_t fill);  // count < 1: nothing
  Binary& operator+=(const Binary& other) { return append(other); }

  void resize(int count, uint8_t fill = 0);  // negative counts as 0
  // Like resize, but bytes beyond the old length keep whatever the array held (they are about
  // to be overwritten, e.g. by a read).
  void resizeForOverwrite(int count);
  void clear();
  void truncate(int count);  // keeps the first count bytes
  void reserve(int count);

  Binary mid(int start, int count) const;  // clamped like String::mid
  Binary left(int count) const;
  Binary right(int count) const;
  Binary& insert(int index, const Binary& other);  // index clamped into 0..length
  Binary& erase(int index, int count);             // clamped; index at or past end: nothing

  // start outside 0..length-1 gives -1.
  int indexOf(uint8_t byte, int start = 0) const;
  // Backwards from start (-1: from the last byte).
  int lastIndexOf(uint8_t byte, int start = -1) const;
  int indexOf(const Binary& needle, int start = 0) const;  // empty needle: -1
  int lastIndexOf(const Binary& needle) const;             // empty needle: -1

  bool equals(const Binary& other) const;

  // Upper-case hexadecimal, two digits per byte, high nibble first.
  String toHex() const;
  // Odd number of bytes: empty; characters other than hex digits count as 0.
  static Binary fromHex(const String& text);
  // Standard alphabet, "=" padding, no line breaks.
  String toBase64() const;
  // Length not a multiple of 4: empty; characters outside the alphabet decode as 0 bits.
  static Binary fromBase64(const String& text);

 private:
  void _grow(int count);
  bool _isShared() const;

  uint8_t* m_data;
  int m_capacity;
  int m_length;
};

Binary operator+(const Binary& a, const Binary& b);
bool operator==(const Binary& a, const Binary& b);
bool operator!=(const Binary& a, const Binary& b);
inline void swap(Binary& a, Binary& b) noexcept {
  a.swap(b);
}

}  // namespace core
}  // namespace gt

// Binary's text helpers return String; make it complete for anyone who includes only this file.
#include "core/lang/String.h"
