#pragma once
// A first-in first-out queue of T: outgoing tunnel messages, datagrams and tasks.
// Not synchronised; AtomicQueue wraps it for use between threads.

#include <deque>
#include <utility>

namespace gt {
namespace core {

template <class T>
class Queue {
 public:
  Queue() = default;
  virtual ~Queue() = default;

  void push(const T& item) { m_items.push_back(item); }
  void push(T&& item) { m_items.push_back(std::move(item)); }
  // Moves the head into item; false (item untouched) when the queue is empty.
  bool pop(T& item) {
    if (m_items.empty()) return false;
    item = std::move(m_items.front());
    m_items.pop_front();
    return true;
  }
  // The head without removing it, or null when empty.
  T* peek() { return m_items.empty() ? nullptr : &m_items.front(); }
  const T* peek() const { return m_items.empty() ? nullptr : &m_items.front(); }
  int count() const { return static_cast<int>(m_items.size()); }
  bool isEmpty() const { return m_items.empty(); }
  void clear() { m_items.clear(); }

 private:
  std::deque<T> m_items;
};

}  // namespace core
}  // namespace gt
