#pragma once
// Thrown when an operation is asked for something it does not support (a programming error).

#include "core/lang/Exception.h"

namespace gt {
namespace core {

class NotSupportException : public Exception {
 public:
  // Message "NotSupportException".
  NotSupportException();
  // "NotSupportException. '<what>' is not supported."
  explicit NotSupportException(const String& what);
  ~NotSupportException() override;
};

}  // namespace core
}  // namespace gt
