#pragma once
// Thrown when a value is converted to a type it cannot become (a programming error).

#include "core/lang/Exception.h"
#include "core/lang/Type.h"

namespace gt {
namespace core {

class InvalidCastException : public Exception {
 public:
  // Message "InvalidCastException".
  InvalidCastException();
  // "InvalidCastException. Invalid cast to '<type name>'."
  explicit InvalidCastException(const Type& target);
  ~InvalidCastException() override;
};

}  // namespace core
}  // namespace gt
