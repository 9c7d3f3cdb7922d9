#pragma once
// The write end of an anonymous pipe, e.g. a child process's input. Owned by one writer.

#include "core/io/ISystemFileObject.h"
#include "core/io/OutputStream.h"

namespace gt {
namespace core {

class AnonymousPipeOutputStream : public OutputStream, public ISystemFileObject {
 public:
  AnonymousPipeOutputStream() = default;
  AnonymousPipeOutputStream(const AnonymousPipeOutputStream&) = delete;
  AnonymousPipeOutputStream& operator=(const AnonymousPipeOutputStream&) = delete;
  ~AnonymousPipeOutputStream() override;

  // Blocks until every byte is in the pipe. A failure (e.g. the reader has gone) closes this
  // end and returns false; it never raises SIGPIPE.
  bool write(const Binary& data) override;
  int handle() const override { return m_fd; }
  void close();
  void attach(int fd);

 private:
  int m_fd = INVALID_HANDLE;
};

}  // namespace core
}  // namespace gt
