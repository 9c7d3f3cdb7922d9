/*
 * Sends a child's output and error streams into one pipe. attach puts the write end into the start
 * info; start, called once the child exists, drops the parent's copy and runs a reader that polls
 * every 100 ms, so the stop flag is seen within one period.
 */
#include "webtask/game/GameOutputCapture.h"

#include <poll.h>

#include <cerrno>

namespace webtask {

using gt::core::Binary;
using gt::core::String;

GameOutputCapture::~GameOutputCapture() {
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
}

bool GameOutputCapture::attach(gt::core::Process::StartupInfo* info) {
  if (!gt::core::AnonymousPipe::create(m_input, m_output)) return false;
  info->redirectOutput = true;
  info->output = &m_output;
  info->redirectError = true;
  info->error = &m_output;
  return true;
}

void GameOutputCapture::start() {
  if (!m_input.isOpen() || m_reader.joinable()) return;
  // Only the child may hold the write end, or the end of its output would never be seen.
  m_output.close();
  m_reader = std::thread([this]() { _readLoop(); });
}

void GameOutputCapture::_readLoop() {
  Binary chunk;
  while (!m_stop.load()) {
    pollfd pfd{m_input.handle(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    // A poll error or a refused read ends the reader and marks the capture complete.
    if (ready < 0 || !m_input.read(chunk, 4096)) {
      m_complete = true;
      return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    const int room = KEEP_BYTES - m_kept.length();
    // Bytes beyond KEEP_BYTES are still read and then dropped, so the child never blocks on a full
    // pipe.
    if (room > 0) m_kept.append(chunk.left(room < chunk.length() ? room : chunk.length()));
  }
}

String GameOutputCapture::text() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return String::fromUtf8(m_kept);
}

}  // namespace webtask
