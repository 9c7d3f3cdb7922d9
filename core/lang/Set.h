#pragma once
// An ordered set (balanced tree); Set<char16_t> passes character classes to StringScanner.

#include <initializer_list>
#include <set>

namespace gt {
namespace core {

template <class T>
class Set {
 public:
  using const_iterator = typename std::set<T>::const_iterator;

  Set() = default;
  Set(std::initializer_list<T> items) : m_set(items) {}
  virtual ~Set() = default;

  int count() const { return static_cast<int>(m_set.size()); }
  bool isEmpty() const { return m_set.empty(); }
  // False when item was already present.
  bool insert(const T& item) { return m_set.insert(item).second; }
  bool contains(const T& item) const { return m_set.find(item) != m_set.end(); }
  bool remove(const T& item) { return m_set.erase(item) > 0; }
  void clear() { m_set.clear(); }

  const_iterator begin() const { return m_set.begin(); }
  const_iterator end() const { return m_set.end(); }

  bool operator==(const Set& other) const { return m_set == other.m_set; }
  bool operator!=(const Set& other) const { return m_set != other.m_set; }

 private:
  std::set<T> m_set;
};

}  // namespace core
}  // namespace gt
