#pragma once
// A source of bytes read in chunks: files, pipe ends.

#include "core/lang/Binary.h"

namespace gt {
namespace core {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to max bytes into out; false at the end or on error.
  virtual bool read(Binary& out, int max) = 0;
};

}  // namespace core
}  // namespace gt
