/*
 * Stores the message twice, as the String for getMessage and as a std::string for what(), and
 * setMessage keeps the two in step. toString adds the runtime type's name, taken from typeid of
 * the object.
 */
#include "core/lang/Exception.h"

#include <typeinfo>

#include "core/lang/Type.h"

namespace gt {
namespace core {

Exception::Exception() : Exception(u"Exception") {}

Exception::Exception(const String& message) {
  setMessage(message);
}

Exception::~Exception() = default;

String Exception::toString() const {
  return u"[GT Exception: " + Type(typeid(*this)).getName() + u"] " + m_message;
}

const char* Exception::what() const noexcept {
  // Points into m_what, so the pointer stays valid until the message changes or the exception is
  // destroyed.
  return m_what.c_str();
}

void Exception::setMessage(const String& message) {
  m_message = message;
  m_what = message.toStdString();
}

}  // namespace core
}  // namespace gt
