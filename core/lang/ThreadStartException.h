#pragma once
// Thrown when the operating system refuses to start a thread.

#include "core/lang/Exception.h"

namespace gt {
namespace core {

class ThreadStartException : public Exception {
 public:
  // Message "Can not start the thread." (the only message this exception has).
  ThreadStartException();
  ~ThreadStartException() override;
};

}  // namespace core
}  // namespace gt
