#pragma once
// Creates anonymous pipes, typically to talk to a child process's standard streams.

#include "core/io/AnonymousPipeInputStream.h"
#include "core/io/AnonymousPipeOutputStream.h"

namespace gt {
namespace core {

class AnonymousPipe {
 public:
  static constexpr int BUFFER_SIZE = 4096;

  // A new pipe: bytes written to output come out of input. Both ends are close-on-exec; a child
  // gets one only through its standard-stream redirection. False when the system has no
  // descriptors left.
  static bool create(AnonymousPipeInputStream& input, AnonymousPipeOutputStream& output);
};

}  // namespace core
}  // namespace gt
