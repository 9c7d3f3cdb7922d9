#pragma once
// An open file with a 64-bit current position: reads and writes at the position or at explicit
// offsets. Owned by one user at a time; not synchronised. A file whose open failed answers every
// operation with failure.

#include "core/io/ISystemFileObject.h"
#include "core/lang/Binary.h"
#include "core/lang/String.h"

namespace gt {
namespace core {

class RandomAccessFile : public ISystemFileObject {
 public:
  // Open modes; any other value opens an existing file.
  static constexpr int CREATE_NEW = 0;  // fails if the file exists
  static constexpr int OPEN_EXISTING = 1;
  static constexpr int OPEN_ALWAYS = 2;  // creates it if missing
  static constexpr int TRUNCATE_EXISTING = 3;
  static constexpr int OPEN_APPEND = 4;  // open always, position at the end
  // Access; any other value opens without read or write rights.
  static constexpr int ACCESS_READ = 1;
  static constexpr int ACCESS_WRITE = 2;
  static constexpr int ACCESS_READ_WRITE = 3;
  // Sharing: accepted for every caller's sake, meaningless on this platform.
  static constexpr int SHARE_NONE = 0;
  static constexpr int SHARE_READ = 1;
  static constexpr int SHARE_WRITE = 2;
  static constexpr int SHARE_BOTH = 3;
  // Seek origins.
  static constexpr int SEEK_FROM_BEGIN = 0;
  static constexpr int SEEK_FROM_CURRENT = 1;
  static constexpr int SEEK_FROM_END = 2;

  RandomAccessFile();
  RandomAccessFile(const String& path, int openMode, int access, int share = SHARE_BOTH);
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile() override;

  // Closes any open file first. The descriptor is close-on-exec.
  bool open(const String& path, int openMode, int access, int share = SHARE_BOTH);
  void close();

  int handle() const override { return m_fd; }
  // Reads min(max, size - position) bytes at the position into out and advances it. Fails for a
  // negative max or a position beyond the size.
  virtual bool read(Binary& out, int max);
  // The same at offset; the position does not move.
  virtual bool readAt(Binary& out, long long offset, int max);
  // True only if every byte was written; the position advances by what was written.
  virtual bool write(const Binary& data);
  virtual bool write(const void* data, int count);
  virtual bool writeAt(const Binary& data, long long offset);
  virtual bool flush();
  bool isOpen() const override { return m_fd != INVALID_HANDLE; }
  // Moves the position only when the new one is valid.
  virtual bool seek(long long offset, int origin);
  // Size in bytes, -1 when closed or unreadable.
  virtual long long size() const;
  virtual long long position() const { return m_position; }
  // Sets the end of file at offset, pulling the position back to it when it was beyond.
  virtual bool truncate(long long offset);
  // The normalised path given to open.
  virtual const String& path() const { return m_path; }

 private:
  bool _canRead() const { return m_fd != INVALID_HANDLE && (m_access & ACCESS_READ) != 0; }
  bool _canWrite() const { return m_fd != INVALID_HANDLE && (m_access & ACCESS_WRITE) != 0; }

  int m_fd = INVALID_HANDLE;
  String m_path;
  long long m_position = 0;
  int m_access = 0;
};

}  // namespace core
}  // namespace gt
