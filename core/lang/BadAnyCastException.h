#pragma once
// Thrown when an Any is read strictly as a type other than the one it holds.

#include "core/lang/Exception.h"
#include "core/lang/Type.h"

namespace gt {
namespace core {

class BadAnyCastException : public Exception {
 public:
  // Message "BadAnyCastException".
  BadAnyCastException();
  // "BadAnyCastException. Can not cast <source> to <target>".
  BadAnyCastException(const Type& source, const Type& target);
  ~BadAnyCastException() override;
};

}  // namespace core
}  // namespace gt
