#pragma once
// Writes a file from the start (truncating it) or appends to it; creates it when missing.
// Owned by one writer.

#include "core/io/ISystemFileObject.h"
#include "core/io/OutputStream.h"
#include "core/io/RandomAccessFile.h"

namespace gt {
namespace core {

class FileOutputStream : public OutputStream, public ISystemFileObject {
 public:
  explicit FileOutputStream(const String& path, bool append = false);
  ~FileOutputStream() override = default;

  bool write(const Binary& data) override;
  int handle() const override { return m_file.handle(); }
  RandomAccessFile& file() { return m_file; }

 private:
  RandomAccessFile m_file;
};

}  // namespace core
}  // namespace gt
