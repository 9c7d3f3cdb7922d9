#include "webtask/game/ArchiveEntryPath.h"

namespace webtask {

std::string ArchiveEntryPath::normalize(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::string();
  std::string out;
  std::string segment;
  // One pass over the name plus a final separator that ends the last segment.
  for (size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : '/';
    if (c == '/' || c == '\\') {
      if (segment == "..") return std::string();
      if (!segment.empty() && segment != ".") {
        if (!out.empty()) out += '/';
        out += segment;
      }
      segment.clear();
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::string();
    segment += c;
  }
  return out;
}

}  // namespace webtask
