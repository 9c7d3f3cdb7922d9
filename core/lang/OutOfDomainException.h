#pragma once
// Thrown when a number lies outside the domain an operation accepts (a programming error).

#include "core/lang/Exception.h"

namespace gt {
namespace core {

class OutOfDomainException : public Exception {
 public:
  // Message "OutOfDomainException".
  OutOfDomainException();
  // "OutOfDomainException. Integer value '<value>' out of domain."
  explicit OutOfDomainException(int value);
  // "OutOfDomainException. Double value '<value, %.15lg>' out of domain."
  explicit OutOfDomainException(double value);
  ~OutOfDomainException() override;
};

}  // namespace core
}  // namespace gt
