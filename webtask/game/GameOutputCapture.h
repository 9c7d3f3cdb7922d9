#pragma once
// Keeps the first bytes the game writes to its standard output and error (where Java says why it
// would not start) and drains the rest, so the game never blocks on a full pipe and memory stays
// bounded. Owned by McLauncher, one per launch; attach/start/destructor on the owner's thread,
// text() any thread.

#include <atomic>
#include <mutex>
#include <thread>

#include "core/io/AnonymousPipe.h"
#include "core/lang/Binary.h"
#include "core/lang/Process.h"
#include "core/lang/String.h"

namespace webtask {

class GameOutputCapture {
 public:
  // Bytes kept from the start of the output; the rest is read and dropped.
  static constexpr int KEEP_BYTES = 16384;

  GameOutputCapture() = default;
  GameOutputCapture(const GameOutputCapture&) = delete;
  GameOutputCapture& operator=(const GameOutputCapture&) = delete;
  // Stops reading (within 100 ms) and waits for the reader.
  ~GameOutputCapture();

  // Makes the pipe and points the child's output and error at it; false when no pipe could be
  // made (the child then keeps the parent's streams).
  bool attach(gt::core::Process::StartupInfo* info);
  // After the child started: lets go of the write end and starts reading.
  void start();
  // What was kept so far, decoded as UTF-8.
  gt::core::String text() const;
  // Whether the child has closed its output (it ended) and everything is read.
  bool isComplete() const { return m_complete.load(); }

 private:
  void _readLoop();

  gt::core::AnonymousPipeInputStream m_input;
  gt::core::AnonymousPipeOutputStream m_output;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_complete{false};
  mutable std::mutex m_lock;
  gt::core::Binary m_kept;
};

}  // namespace webtask
