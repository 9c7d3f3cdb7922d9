#pragma once
// One value of signed char, short, int, long long, double, bool, String, Binary, Array<Any> or
// Dictionary<Any>, or null: the in-memory form of JSON. Value type (copies clone the value).

#include <utility>

#include "core/lang/Array.h"
#include "core/lang/BadAnyCastException.h"
#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "core/lang/Type.h"

namespace gt {
namespace core {

class Any {
 public:
  // Holds one value; owned by exactly one Any.
  class PlaceHolder {
   public:
    virtual ~PlaceHolder() = default;
    virtual Type type() const = 0;
    virtual PlaceHolder* clone() const = 0;
    virtual bool equals(const PlaceHolder& other) const = 0;
  };

  template <class T>
  class Holder : public PlaceHolder {
   public:
    explicit Holder(const T& value) : m_value(value) {}
    explicit Holder(T&& value) : m_value(std::move(value)) {}
    Type type() const override { return Type(typeid(T)); }
    PlaceHolder* clone() const override { return new Holder<T>(m_value); }
    bool equals(const PlaceHolder& other) const override {
      return other.type() == type() && static_cast<const Holder<T>&>(other).m_value == m_value;
    }
    T m_value;
  };

  // Null.
  Any() : m_holder(nullptr) {}
  Any(std::nullptr_t) : m_holder(nullptr) {}                            // NOLINT
  Any(signed char value) : m_holder(new Holder<signed char>(value)) {}  // NOLINT
  Any(short value) : m_holder(new Holder<short>(value)) {}              // NOLINT
  Any(int value) : m_holder(new Holder<int>(value)) {}                  // NOLINT
  Any(long value) : m_holder(new Holder<long long>(value)) {}           // NOLINT: held as long long
  Any(long long value) : m_holder(new Holder<long long>(value)) {}      // NOLINT
  Any(double value) : m_holder(new Holder<double>(value)) {}            // NOLINT
  Any(bool value) : m_holder(new Holder<bool>(value)) {}                // NOLINT
  Any(const String& value) : m_holder(new Holder<String>(value)) {}     // NOLINT
  Any(String&& value) : m_holder(new Holder<String>(std::move(value))) {}      // NOLINT
  Any(const char16_t* value) : m_holder(new Holder<String>(String(value))) {}  // NOLINT
  // UTF-8 text, held as String (keeps a "..." literal from silently becoming a bool).
  Any(const char* utf8) : m_holder(new Holder<String>(String::fromUtf8(utf8))) {}  // NOLINT
  Any(const Binary& value) : m_holder(new Holder<Binary>(value)) {}                // NOLINT
  Any(Binary&& value) : m_holder(new Holder<Binary>(std::move(value))) {}          // NOLINT
  Any(const Array<Any>& value);                                                    // NOLINT
  Any(Array<Any>&& value);                                                         // NOLINT
  Any(const Dictionary<Any>& value);                                               // NOLINT
  Any(Dictionary<Any>&& value);                                                    // NOLINT
  Any(const Any& other) : m_holder(other.m_holder ? other.m_holder->clone() : nullptr) {}
  Any(Any&& other) noexcept : m_holder(other.m_holder) { other.m_holder = nullptr; }
  virtual ~Any() { delete m_holder; }

  Any& operator=(const Any& other) {
    if (this != &other) {
      Any copy(other);
      swap(copy);
    }
    return *this;
  }
  Any& operator=(Any&& other) noexcept {
    if (this != &other) {
      delete m_holder;
      m_holder = other.m_holder;
      other.m_holder = nullptr;
    }
    return *this;
  }
  void swap(Any& other) noexcept { std::swap(m_holder, other.m_holder); }
  // Makes the value null.
  void clear() {
    delete m_holder;
    m_holder = nullptr;
  }

  bool isNull() const { return m_holder == nullptr; }
  // The held value's type; the type of void when null.
  Type type() const { return m_holder ? m_holder->type() : Type(); }
  template <class T>
  bool is() const {
    return m_holder && m_holder->type() == Type(typeid(T));
  }

  // Strict access: the held type must be exactly T (no numeric widening), otherwise
  // BadAnyCastException naming both types is thrown (also when null).
  template <class T>
  T& as() {
    if (!is<T>()) throw BadAnyCastException(type(), Type(typeid(T)));
    return static_cast<Holder<T>*>(m_holder)->m_value;
  }
  template <class T>
  const T& as() const {
    if (!is<T>()) throw BadAnyCastException(type(), Type(typeid(T)));
    return static_cast<const Holder<T>*>(m_holder)->m_value;
  }

  // Lenient conversions: never throw for a wrong type; fall back to empty text, false or 0.
  String toString() const;
  bool toBool() const;
  int toInt() const;
  long long toLongLong() const;
  double toDouble() const;

  // Same held type and equal values (null equals null).
  bool operator==(const Any& other) const;
  bool operator!=(const Any& other) const { return !(*this == other); }

 private:
  PlaceHolder* m_holder;
};

inline Any::Any(const Array<Any>& value) : m_holder(new Holder<Array<Any>>(value)) {}
inline Any::Any(Array<Any>&& value) : m_holder(new Holder<Array<Any>>(std::move(value))) {}
inline Any::Any(const Dictionary<Any>& value) : m_holder(new Holder<Dictionary<Any>>(value)) {}
inline Any::Any(Dictionary<Any>&& value)
    : m_holder(new Holder<Dictionary<Any>>(std::move(value))) {}

inline void swap(Any& a, Any& b) noexcept {
  a.swap(b);
}

}  // namespace core
}  // namespace gt
