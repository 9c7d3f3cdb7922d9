#pragma once
// Thrown for an index outside a container's range (a programming error).

#include "core/lang/Exception.h"

namespace gt {
namespace core {

class OutOfRangeException : public Exception {
 public:
  // Message "OutOfRangeException".
  OutOfRangeException();
  // "OutOfRangeException. Index <index> out of range [0, <size>)".
  OutOfRangeException(int index, int size);
  ~OutOfRangeException() override;
};

}  // namespace core
}  // namespace gt
