// Archive entry names on arbitrary bytes: whatever is accepted is a relative path of plain
// segments that stays below the unpack folder, and checking it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webtask/game/ArchiveEntryPath.h"

using webtask::ArchiveEntryPath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string path = ArchiveEntryPath::normalize(name);
  if (path.empty()) return 0;
  if (path.front() == '/' || path.back() == '/') std::abort();
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) std::abort();
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") std::abort();
    for (unsigned char c : segment) {
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Nothing is lost but separators and "." segments: the accepted path is never longer.
  if (path.size() > name.size()) std::abort();
  if (ArchiveEntryPath::normalize(path) != path) std::abort();
  return 0;
}
