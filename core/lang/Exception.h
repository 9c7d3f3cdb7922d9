#pragma once
// Base of the exception family: exceptions signal programming errors (bad index, wrong strict
// type), never ordinary failures. Carries one message text.

#include <exception>
#include <string>

#include "core/lang/String.h"

namespace gt {
namespace core {

class Exception : public std::exception {
 public:
  Exception();
  explicit Exception(const String& message);
  virtual ~Exception();

  const String& getMessage() const { return m_message; }
  // "[GT Exception: " + the dynamic type's name + "] " + message.
  virtual String toString() const;
  // The message as UTF-8, for code that only knows std::exception.
  const char* what() const noexcept override;

 protected:
  void setMessage(const String& message);

 private:
  String m_message;
  std::string m_what;
};

}  // namespace core
}  // namespace gt
