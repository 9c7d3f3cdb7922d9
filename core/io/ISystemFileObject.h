#pragma once
// Anything that wraps one operating-system file descriptor, such as a file or a pipe end; a
// child process's standard streams are redirected to such objects.

namespace gt {
namespace core {

class ISystemFileObject {
 public:
  static constexpr int INVALID_HANDLE = -1;

  virtual ~ISystemFileObject() = default;
  // The descriptor, or INVALID_HANDLE once closed.
  virtual int handle() const = 0;
  virtual bool isOpen() const { return handle() != INVALID_HANDLE; }
};

}  // namespace core
}  // namespace gt
