#pragma once
// MD5 digests as 32 lower-case hexadecimal digits, for the upgrade file list and its server.
// Computed by the system's crypto library; any thread.

#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace util {

class Md5 {
 public:
  // Digest of the bytes.
  static core::String ofBytes(const core::Binary& bytes);
  // Digest of the file's content, read in pieces; empty when the file cannot be read.
  static core::String ofFile(const core::String& path);
};

}  // namespace util
}  // namespace gt
