#pragma once
// The read end of an anonymous pipe, e.g. a child process's output. Owned by one reader.

#include "core/io/ISystemFileObject.h"
#include "core/io/InputStream.h"

namespace gt {
namespace core {

class AnonymousPipeInputStream : public InputStream, public ISystemFileObject {
 public:
  AnonymousPipeInputStream() = default;
  AnonymousPipeInputStream(const AnonymousPipeInputStream&) = delete;
  AnonymousPipeInputStream& operator=(const AnonymousPipeInputStream&) = delete;
  ~AnonymousPipeInputStream() override;

  // Blocks until some bytes arrive; reads at most min(max, 4096). The end of the stream (all
  // writers closed) or an error closes this end and returns false.
  bool read(Binary& out, int max) override;
  int handle() const override { return m_fd; }
  void close();
  // Takes ownership of fd, closing any previous one.
  void attach(int fd);

 private:
  int m_fd = INVALID_HANDLE;
};

}  // namespace core
}  // namespace gt
