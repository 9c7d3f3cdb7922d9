/*
 * Streams a file forward, one chunk per call, through a read-only RandomAccessFile that others may
 * share.
 */
#include "core/io/FileInputStream.h"

namespace gt {
namespace core {

FileInputStream::FileInputStream(const String& path)
    : m_file(path, RandomAccessFile::OPEN_EXISTING, RandomAccessFile::ACCESS_READ,
             RandomAccessFile::SHARE_BOTH) {}

bool FileInputStream::read(Binary& out, int max) {
  // Checking position against size first makes the end a false result, not an empty chunk.
  if (!m_file.isOpen() || m_file.position() >= m_file.size()) return false;
  return m_file.read(out, max);
}

}  // namespace core
}  // namespace gt
