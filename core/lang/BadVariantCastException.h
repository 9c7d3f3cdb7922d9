#pragma once
// Thrown when a variant is read as a type it does not hold (a programming error).

#include "core/lang/Exception.h"

namespace gt {
namespace core {

class BadVariantCastException : public Exception {
 public:
  // Message "BadVariantCastException".
  BadVariantCastException();
  ~BadVariantCastException() override;
};

}  // namespace core
}  // namespace gt
