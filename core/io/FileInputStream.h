#pragma once
// Reads a file from start to end in chunks (read-only, others may read and write meanwhile).
// Owned by one reader.

#include "core/io/ISystemFileObject.h"
#include "core/io/InputStream.h"
#include "core/io/RandomAccessFile.h"

namespace gt {
namespace core {

class FileInputStream : public InputStream, public ISystemFileObject {
 public:
  explicit FileInputStream(const String& path);
  ~FileInputStream() override = default;

  // False, leaving out untouched, once the position reached the size (or the open failed).
  bool read(Binary& out, int max) override;
  int handle() const override { return m_file.handle(); }
  RandomAccessFile& file() { return m_file; }

 private:
  RandomAccessFile m_file;
};

}  // namespace core
}  // namespace gt
