#pragma once
// Byte formats written without compression, for the demonstration files that the reference
// service makes itself: PNG pictures, gzip members and ZIP archives. Each is the format's own
// "stored" variant, which every reader accepts; no compression library is needed. Pure functions.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gt {
namespace server {

class StoredFormats {
 public:
  static uint32_t crc32(const std::string& bytes);
  static uint32_t adler32(const std::string& bytes);
  // Deflate stored blocks of at most 65535 bytes each, the last one marked final.
  static std::string deflateStored(const std::string& bytes);
  // An 8-bit RGB PNG; rgb holds width * height * 3 bytes, row by row from the top.
  static std::string png(int width, int height, const std::string& rgb);
  // One gzip member holding bytes.
  static std::string gzip(const std::string& bytes);
  // One member of a ZIP archive; mode is its Unix permission bits (0755 for a program).
  struct ZipEntry {
    std::string path;
    std::string content;
    unsigned mode = 0644;
  };
  // A ZIP archive of (path, content) entries with UTF-8 names, in the given order.
  static std::string zip(const std::vector<std::pair<std::string, std::string>>& entries);
  static std::string zipEntries(const std::vector<ZipEntry>& entries);
};

}  // namespace server
}  // namespace gt
