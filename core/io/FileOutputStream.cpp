/*
 * Opens the target for appending or truncated writing; each write goes on to the RandomAccessFile,
 * whose position advances.
 */
#include "core/io/FileOutputStream.h"

namespace gt {
namespace core {

FileOutputStream::FileOutputStream(const String& path, bool append) {
  if (append) {
    m_file.open(path, RandomAccessFile::OPEN_APPEND, RandomAccessFile::ACCESS_WRITE,
                RandomAccessFile::SHARE_READ);
  } else if (m_file.open(path, RandomAccessFile::OPEN_ALWAYS, RandomAccessFile::ACCESS_WRITE,
                         RandomAccessFile::SHARE_READ)) {
    // Truncation runs only when the open succeeded.
    m_file.truncate(0);
  }
}

bool FileOutputStream::write(const Binary& data) {
  return m_file.write(data);
}

}  // namespace core
}  // namespace gt
