#pragma once
// A hash map keyed by String: JSON objects (Dictionary<Any>), tunnel messages
// (Dictionary<Binary>) and string maps such as HTTP headers (Dictionary<String>).

#include "core/lang/HashMap.h"

namespace gt {
namespace core {

template <class T>
class Dictionary : public HashMap<String, T> {
 public:
  using HashMap<String, T>::HashMap;
  Dictionary() = default;
  Dictionary(const Dictionary&) = default;
  Dictionary(Dictionary&&) noexcept = default;
  Dictionary& operator=(const Dictionary&) = default;
  Dictionary& operator=(Dictionary&&) noexcept = default;
  ~Dictionary() override = default;
};

}  // namespace core
}  // namespace gt
