#pragma once
// One entry of the upgrade file list "index.json": a file of the current version with its MD5
// digest and size. Plain value record.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace webtask {

struct FileInfo {
  gt::core::String path;  // relative to the installation folder, "/" or "\" separators
  gt::core::String hash;  // 32 lower-case hexadecimal digits
  int length = 0;         // size in bytes
};

using FileInfoList = gt::core::Array<FileInfo>;

}  // namespace webtask
