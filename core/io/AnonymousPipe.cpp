#include "core/io/AnonymousPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "core/lang/Assert.h"

namespace gt {
namespace core {

bool AnonymousPipe::create(AnonymousPipeInputStream& input, AnonymousPipeOutputStream& output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int read = fds[0];
  const int write = fds[1];
  GT_ASSERT_TEXT(read >= 0, "read");
  GT_ASSERT_TEXT(write >= 0, "write");
  // The smallest size the kernel allows; a failure just keeps the default.
  ::fcntl(write, F_SETPIPE_SZ, BUFFER_SIZE);
  input.attach(read);
  output.attach(write);
  return true;
}

// ---- read end ----

AnonymousPipeInputStream::~AnonymousPipeInputStream() {
  close();
}

void AnonymousPipeInputStream::attach(int fd) {
  close();
  m_fd = fd;
}

void AnonymousPipeInputStream::close() {
  if (m_fd != INVALID_HANDLE) {
    ::close(m_fd);
    m_fd = INVALID_HANDLE;
  }
}

bool AnonymousPipeInputStream::read(Binary& out, int max) {
  if (m_fd == INVALID_HANDLE || max <= 0) return false;
  const int want = max < AnonymousPipe::BUFFER_SIZE ? max : AnonymousPipe::BUFFER_SIZE;
  Binary buf(want, 0);
  ssize_t n;
  do {
    n = ::read(m_fd, buf.data(), static_cast<size_t>(want));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    close();
    return false;
  }
  buf.truncate(static_cast<int>(n));
  out.swap(buf);
  return true;
}

// ---- write end ----

AnonymousPipeOutputStream::~AnonymousPipeOutputStream() {
  close();
}

void AnonymousPipeOutputStream::attach(int fd) {
  close();
  m_fd = fd;
}

void AnonymousPipeOutputStream::close() {
  if (m_fd != INVALID_HANDLE) {
    ::close(m_fd);
    m_fd = INVALID_HANDLE;
  }
}

namespace {

// Writes all of data to fd with SIGPIPE held back for this thread only, so that a reader that
// went away shows as a failed write instead of killing the process. A SIGPIPE raised by this
// write is consumed; one that was already pending for another reason is left alone.
bool writeAllNoSigpipe(int fd, const uint8_t* data, int count) {
  sigset_t pipeSet, oldSet, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  bool ok = true;
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, data + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
      ok = false;
      break;
    }
    done += static_cast<int>(n);
  }
  pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  return ok;
}

}  // namespace

bool AnonymousPipeOutputStream::write(const Binary& data) {
  if (m_fd == INVALID_HANDLE) return false;
  if (data.isEmpty()) return true;
  if (!writeAllNoSigpipe(m_fd, data.data(), data.length())) {
    close();
    return false;
  }
  return true;
}

}  // namespace core
}  // namespace gt
