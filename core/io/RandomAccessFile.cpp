/*
 * Wraps a POSIX descriptor but keeps its own position, m_position, instead of the descriptor's
 * offset: read and write use pread and pwrite at that position and advance it by the bytes moved,
 * while seek only changes the number. open sets the access, the creation flags and the starting
 * position; size asks fstat each time. The share argument is accepted and ignored.
 */
#include "core/io/RandomAccessFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/lang/Path.h"

namespace gt {
namespace core {

RandomAccessFile::RandomAccessFile() = default;

RandomAccessFile::RandomAccessFile(const String& path, int openMode, int access, int share) {
  open(path, openMode, access, share);
}

RandomAccessFile::~RandomAccessFile() {
  close();
}

bool RandomAccessFile::open(const String& path, int openMode, int access, int /*share*/) {
  close();
  m_path = Path::normalize(path);
  m_position = 0;
  // Any unknown access value becomes 0, which opens the path with O_PATH below.
  if (access != ACCESS_READ && access != ACCESS_WRITE && access != ACCESS_READ_WRITE) access = 0;
  m_access = access;

  int flags = O_CLOEXEC;
  switch (access) {
    case ACCESS_READ:
      flags |= O_RDONLY;
      break;
    case ACCESS_WRITE:
      flags |= O_WRONLY;
      break;
    case ACCESS_READ_WRITE:
      flags |= O_RDWR;
      break;
    // No rights asked for: a descriptor that only names the file (size and the like).
    default:
      flags |= O_PATH;
      break;
  }
  // Creation flags are added only with real access rights, so a handle without rights never
  // creates a file.
  const bool mayCreate = (flags & O_PATH) == 0;
  switch (openMode) {
    case CREATE_NEW:
      if (mayCreate) flags |= O_CREAT | O_EXCL;
      break;
    case OPEN_ALWAYS:
    case OPEN_APPEND:
      if (mayCreate) flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Truncation needs write access, as on every platform.
      if ((access & ACCESS_WRITE) == 0) return false;
      flags |= O_TRUNC;
      break;
    default:
      break;
  }
  const std::string native = m_path.toStdString();
  if (native.empty()) return false;
  int fd;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  // A directory is not a file to read or write.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  // Append mode starts the position at the size seen at open; later writes go there through
  // pwrite, not through O_APPEND.
  if (openMode == OPEN_APPEND) m_position = st.st_size;
  return true;
}

void RandomAccessFile::close() {
  if (m_fd != INVALID_HANDLE) {
    ::close(m_fd);
    m_fd = INVALID_HANDLE;
  }
}

bool RandomAccessFile::read(Binary& out, int max) {
  if (!readAt(out, m_position, max)) return false;
  m_position += out.length();
  return true;
}

bool RandomAccessFile::readAt(Binary& out, long long offset, int max) {
  if (!_canRead() || max < 0 || offset < 0) return false;
  const long long total = size();
  // offset equal to the size is an empty success; beyond it is a failure.
  if (total < 0 || offset > total) return false;
  long long want = total - offset;
  // The length is what remains after offset, capped by max; e.g. size 100, offset 90 and max 50
  // read 10 bytes.
  if (want > max) want = max;
  // want is at most max, an int, so the cast stays in range.
  Binary buf(static_cast<int>(want), 0);
  long long done = 0;
  while (done < want) {
    ssize_t n = ::pread(m_fd, buf.data() + done, static_cast<size_t>(want - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // the file shrank meanwhile
    done += n;
  }
  // Keeps only the bytes actually read when the file ended early.
  buf.truncate(static_cast<int>(done));
  out.swap(buf);
  return true;
}

bool RandomAccessFile::write(const Binary& data) {
  return write(data.data(), data.length());
}

bool RandomAccessFile::write(const void* data, int count) {
  if (!_canWrite() || count < 0 || (data == nullptr && count > 0)) return false;
  const char* p = static_cast<const char*>(data);
  long long done = 0;
  while (done < count) {
    // Each chunk goes to m_position, which advances with it, so a partial write resumes right
    // after the bytes already written.
    ssize_t n = ::pwrite(m_fd, p + done, static_cast<size_t>(count - done), m_position);
    if (n < 0 && errno == EINTR) continue;
    // A write that moves no bytes is a failure instead of a retry.
    if (n <= 0) return false;
    done += n;
    m_position += n;
  }
  return true;
}

bool RandomAccessFile::writeAt(const Binary& data, long long offset) {
  // writeAt leaves m_position unchanged, unlike write.
  if (!_canWrite() || offset < 0) return false;
  long long done = 0;
  while (done < data.length()) {
    ssize_t n = ::pwrite(m_fd, data.data() + done, static_cast<size_t>(data.length() - done),
                         offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool RandomAccessFile::flush() {
  // No user-space buffer exists, so flush reports only whether the file is open.
  return isOpen();
}

bool RandomAccessFile::seek(long long offset, int origin) {
  if (m_fd == INVALID_HANDLE) return false;
  long long base;
  switch (origin) {
    case SEEK_FROM_BEGIN:
      base = 0;
      break;
    case SEEK_FROM_CURRENT:
      base = m_position;
      break;
    case SEEK_FROM_END:
      // SEEK_FROM_END uses the size at the moment of the call.
      base = size();
      if (base < 0) return false;
      break;
    default:
      return false;
  }
  // Guards base plus offset against overflow; a target past the size is accepted, and reads there
  // then fail.
  if ((offset > 0 && base > LLONG_MAX - offset)) return false;
  const long long target = base + offset;
  if (target < 0) return false;
  m_position = target;
  return true;
}

long long RandomAccessFile::size() const {
  if (m_fd == INVALID_HANDLE) return -1;
  struct stat st;
  if (::fstat(m_fd, &st) != 0) return -1;
  return st.st_size;
}

bool RandomAccessFile::truncate(long long offset) {
  if (!_canWrite() || offset < 0) return false;
  int rc;
  do {
    rc = ::ftruncate(m_fd, offset);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  // A position past the new end is pulled back to it; e.g. position 500 after truncate(100)
  // becomes 100.
  if (m_position > offset) m_position = offset;
  return true;
}

}  // namespace core
}  // namespace gt
