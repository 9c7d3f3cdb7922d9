#pragma once
// A sink of bytes: files, pipe ends.

#include "core/lang/Binary.h"

namespace gt {
namespace core {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // True only when every byte was written.
  virtual bool write(const Binary& data) = 0;
  // Nothing is buffered in user space here, so this does nothing and succeeds.
  virtual bool flush() { return true; }
};

}  // namespace core
}  // namespace gt
