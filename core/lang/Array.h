/*
 * Keeps elements in raw storage from operator new, constructed in place, so only the first m_count
 * slots are live objects: additions go through reserve and placement new, and removals run
 * destructors by hand. Copy assignment builds a full copy before swapping it in, so a throwing
 * element copy leaves the target untouched; moves hand the buffer over and leave the source empty.
 * Indexed access, first and last check the index and throw OutOfRangeException, including on an
 * empty array.
 */
#pragma once
// A contiguous growable array of T (value type, deep copies). Growth reallocates to
// max(32, the smallest power of two >= the needed count) and moves the elements over.

#include <climits>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <utility>

#include "core/lang/OutOfRangeException.h"

namespace gt {
namespace core {

template <class T>
class Array {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Array() : m_items(nullptr), m_capacity(0), m_count(0) {}
  Array(std::initializer_list<T> items) : Array() {
    reserve(static_cast<int>(items.size()));
    for (const T& item : items) append(item);
  }
  Array(const Array& other) : Array() {
    reserve(other.m_count);
    for (int i = 0; i < other.m_count; ++i) append(other.m_items[i]);
  }
  Array(Array&& other) noexcept
      : m_items(other.m_items), m_capacity(other.m_capacity), m_count(other.m_count) {
    other.m_items = nullptr;
    other.m_capacity = 0;
    other.m_count = 0;
  }
  virtual ~Array() {
    // Destructors run first because operator delete only frees the raw bytes; on a never-grown
    // array m_items is null, which operator delete accepts.
    clear();
    ::operator delete(m_items);
  }

  Array& operator=(const Array& other) {
    if (this != &other) {
      Array copy(other);
      swap(copy);
    }
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      Array moved(std::move(other));
      swap(moved);
    }
    return *this;
  }
  void swap(Array& other) noexcept {
    std::swap(m_items, other.m_items);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_count, other.m_count);
  }

  int count() const { return m_count; }
  int size() const { return m_count; }
  int capacity() const { return m_capacity; }
  bool isEmpty() const { return m_count == 0; }

  // An index outside 0..count-1 throws OutOfRangeException.
  T& operator[](int index) {
    _check(index);
    return m_items[index];
  }
  const T& operator[](int index) const {
    _check(index);
    return m_items[index];
  }
  T& at(int index) { return (*this)[index]; }
  const T& at(int index) const { return (*this)[index]; }
  T& first() { return (*this)[0]; }
  const T& first() const { return (*this)[0]; }
  T& last() { return (*this)[m_count - 1]; }
  const T& last() const { return (*this)[m_count - 1]; }

  T* data() { return m_items; }
  const T* data() const { return m_items; }
  T* begin() { return m_items; }
  T* end() { return m_items + m_count; }
  const T* begin() const { return m_items; }
  const T* end() const { return m_items + m_count; }

  // Returns the new last element.
  T& append(const T& item) {
    if (m_count == m_capacity) {
      T copy(item);  // item may live inside this array
      reserve(m_count + 1);
      new (m_items + m_count) T(std::move(copy));
    } else {
      new (m_items + m_count) T(item);
    }
    return m_items[m_count++];
  }
  T& append(T&& item) {
    if (m_count == m_capacity) {
      // As with the copy above, the rvalue may be an element of this array, so it is moved out
      // before reserve relocates the storage.
      T moved(std::move(item));
      reserve(m_count + 1);
      new (m_items + m_count) T(std::move(moved));
    } else {
      new (m_items + m_count) T(std::move(item));
    }
    return m_items[m_count++];
  }
  void append(const Array& other) {
    // Copying first keeps a.append(a) working: reserve may move the very elements being read, and
    // the copy's elements are then moved in.
    Array copy(other);
    reserve(m_count + copy.m_count);
    for (T& item : copy) append(std::move(item));
  }

  // Inserts before index; an index at or past the end appends, a negative one counts as 0.
  T& insert(int index, const T& item) {
    if (index < 0) index = 0;
    if (index >= m_count) return append(item);
    // Copied first since item may be an element that the shift below overwrites.
    T copy(item);
    // Grows by one by moving the last element into a new end slot, then shifts the rest right;
    // [a,b,c] insert(1,x) goes [a,b,c,c], then [a,b,b,c], then [a,x,b,c].
    append(std::move(m_items[m_count - 1]));
    for (int i = m_count - 2; i > index; --i) m_items[i] = std::move(m_items[i - 1]);
    m_items[index] = std::move(copy);
    return m_items[index];
  }

  // Removes count elements at index; index outside 0..count-1 throws, count is cut at the end.
  void removeAt(int index, int count = 1) {
    _check(index);
    if (count <= 0) return;
    if (count > m_count - index) count = m_count - index;
    // Moves the tail down over the gap, then destroys the last count slots, which now hold
    // moved-from values; [a,b,c,d,e] removeAt(1,2) gives [a,d,e].
    for (int i = index; i + count < m_count; ++i) m_items[i] = std::move(m_items[i + count]);
    for (int i = m_count - count; i < m_count; ++i) m_items[i].~T();
    m_count -= count;
  }
  // On an empty array the index is -1, so _check throws.
  void removeLast() { removeAt(m_count - 1); }

  // Index of the first element equal to item, or -1.
  int indexOf(const T& item) const {
    for (int i = 0; i < m_count; ++i)
      if (m_items[i] == item) return i;
    return -1;
  }
  bool contains(const T& item) const { return indexOf(item) >= 0; }
  // Removes the first element equal to item; false when there is none.
  bool remove(const T& item) {
    int i = indexOf(item);
    if (i < 0) return false;
    removeAt(i);
    return true;
  }

  void clear() {
    for (int i = 0; i < m_count; ++i) m_items[i].~T();
    m_count = 0;
  }

  // New elements are default-constructed; a negative size throws OutOfRangeException.
  void resize(int count) {
    if (count < 0) throw OutOfRangeException(count, INT_MAX);
    if (count < m_count) {
      for (int i = count; i < m_count; ++i) m_items[i].~T();
      m_count = count;
      return;
    }
    reserve(count);
    while (m_count < count) {
      new (m_items + m_count) T();
      ++m_count;
    }
  }

  void reserve(int count) {
    if (count <= m_capacity) return;
    // Doubles from 32, so reserve(33) gives 64; the check stops before doubling past INT_MAX,
    // making 2^30 the largest capacity, and any larger request throws bad_alloc.
    int capacity = 32;
    while (capacity < count) {
      if (capacity > INT_MAX / 2) throw std::bad_alloc();
      capacity *= 2;
    }
    // Guards the byte-count multiplication below against overflowing size_t.
    if (static_cast<size_t>(capacity) > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    T* items = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity)));
    // Each element is move-constructed into the new block and the old one destroyed, keeping the
    // live count unchanged.
    for (int i = 0; i < m_count; ++i) {
      new (items + i) T(std::move(m_items[i]));
      m_items[i].~T();
    }
    ::operator delete(m_items);
    m_items = items;
    m_capacity = capacity;
  }

  bool operator==(const Array& other) const {
    if (m_count != other.m_count) return false;
    for (int i = 0; i < m_count; ++i)
      if (!(m_items[i] == other.m_items[i])) return false;
    return true;
  }
  bool operator!=(const Array& other) const { return !(*this == other); }

 private:
  void _check(int index) const {
    if (index < 0 || index >= m_count) throw OutOfRangeException(index, m_count);
  }

  T* m_items;
  int m_capacity;
  int m_count;
};

}  // namespace core
}  // namespace gt
