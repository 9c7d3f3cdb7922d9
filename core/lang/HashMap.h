#pragma once
// A chained hash table from K to V (value type). Starts with 11 buckets and a maximum load
// factor of 1.0; String keys hash with String::hashCode. Iteration order is unspecified.

#include <unordered_map>
#include <utility>

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

template <class K, class V>
class HashMap {
 public:
  using Map = std::unordered_map<K, V, std::hash<K>>;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;
  using value_type = typename Map::value_type;  // std::pair<const K, V>: .first, .second

  // 10 asks the prime policy for its first prime at or above 10, i.e. 11 buckets. The
  // maximum load factor is the default 1.0; setting it again would reset the policy's state
  // and make the first insertion grow the table.
  HashMap() : m_map(10) {}
  HashMap(std::initializer_list<value_type> items) : HashMap() {
    for (const value_type& item : items) m_map.insert_or_assign(item.first, item.second);
  }
  HashMap(const HashMap&) = default;
  HashMap(HashMap&& other) noexcept : HashMap() { m_map.swap(other.m_map); }
  virtual ~HashMap() = default;
  HashMap& operator=(const HashMap&) = default;
  HashMap& operator=(HashMap&& other) noexcept {
    m_map.swap(other.m_map);
    other.m_map.clear();
    return *this;
  }
  void swap(HashMap& other) noexcept { m_map.swap(other.m_map); }

  int count() const { return static_cast<int>(m_map.size()); }
  int size() const { return count(); }
  bool isEmpty() const { return m_map.empty(); }
  int bucketCount() const { return static_cast<int>(m_map.bucket_count()); }
  // The bucket that holds (or would hold) key: its hash modulo the bucket count.
  int bucketOf(const K& key) const { return static_cast<int>(m_map.bucket(key)); }

  // The value stored for key, or null when absent.
  V* find(const K& key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  const V* find(const K& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return m_map.find(key) != m_map.end(); }
  // A copy of the value for key, or fallback when absent.
  V get(const K& key, const V& fallback = V()) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? fallback : it->second;
  }
  // Access or insert a default-constructed value.
  V& operator[](const K& key) { return m_map[key]; }
  // Insert or assign.
  V& set(const K& key, const V& value) { return m_map.insert_or_assign(key, value).first->second; }
  V& set(const K& key, V&& value) {
    return m_map.insert_or_assign(key, std::move(value)).first->second;
  }
  // False when the key was absent.
  bool remove(const K& key) { return m_map.erase(key) > 0; }
  void clear() { m_map.clear(); }

  Array<K> keys() const {
    Array<K> result;
    result.reserve(count());
    for (const auto& item : m_map) result.append(item.first);
    return result;
  }
  Array<V> values() const {
    Array<V> result;
    result.reserve(count());
    for (const auto& item : m_map) result.append(item.second);
    return result;
  }

  iterator begin() { return m_map.begin(); }
  iterator end() { return m_map.end(); }
  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  // Erases the entry at it and returns the next one (for removal while iterating).
  iterator erase(const_iterator it) { return m_map.erase(it); }

  bool operator==(const HashMap& other) const { return m_map == other.m_map; }
  bool operator!=(const HashMap& other) const { return !(*this == other); }

 private:
  Map m_map;
};

}  // namespace core
}  // namespace gt
