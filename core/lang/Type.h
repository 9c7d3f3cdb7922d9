#pragma once
// Run-time identity of a type (a thin wrapper over std::type_info); default is void.

#include <typeinfo>

#include "core/lang/String.h"

namespace gt {
namespace core {

class Type {
 public:
  Type() : m_info(&typeid(void)) {}
  Type(const std::type_info& info) : m_info(&info) {}  // NOLINT: implicit from typeid(...)
  virtual ~Type() = default;

  template <class T>
  static Type of() {
    return Type(typeid(T));
  }

  const std::type_info& info() const { return *m_info; }
  // The readable (demangled) type name, e.g. "int" or "gt::core::String".
  virtual String getName() const;

  bool operator==(const Type& other) const { return *m_info == *other.m_info; }
  bool operator!=(const Type& other) const { return !(*this == other); }

 private:
  const std::type_info* m_info;
};

}  // namespace core
}  // namespace gt
