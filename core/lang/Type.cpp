#include "core/lang/Type.h"

#include <cxxabi.h>

#include <cstdlib>

namespace gt {
namespace core {

String Type::getName() const {
  const char* raw = m_info->name();
  // Some platforms mark names that must be compared by address with a leading "*".
  if (raw[0] == '*') ++raw;
  int status = 0;
  char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  String name = String::fromAnsi(status == 0 && readable ? readable : raw);
  std::free(readable);
  return name;
}

}  // namespace core
}  // namespace gt
