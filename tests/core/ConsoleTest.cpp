// Console log lines: whole lines on standard output even when many threads log at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/lang/Console.h"

using gt::core::Console;
using gt::core::String;

namespace {

// Runs body with standard output sent to a temporary file and returns what was written.
template <class F>
std::string captureStdout(F body) {
  char path[] = "/tmp/console_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fd, 1);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

}  // namespace

TEST(Console, WritesUtf8TextAndCrLfLines) {
  const std::string out = captureStdout([] {
    Console::print(u"a ");
    Console::printLine(u"房间");
    Console::printLog(u"TcpForwardTask", u"connected");
    Console::print(String(u"cut\0here", 8));  // "%s" ends at the first 0
  });
  EXPECT_EQ(out, "a 房间\r\n<TcpForwardTask> connected\r\ncut");
}

TEST(Console, LinesFromManyThreadsNeverInterleave) {
  const int kThreads = 8;
  const int kLines = 300;
  const std::string out = captureStdout([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // Long lines, so that a line split into several writes would show.
        const String body(2000, static_cast<char16_t>(u'a' + t));
        for (int i = 0; i < kLines; ++i) Console::printLog(String::valueOf(t), body);
      });
    }
    for (auto& th : threads) th.join();
  });
  std::map<char, int> perThread;
  size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    const size_t end = out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    ASSERT_EQ(line.size(), 4u + 2000u) << "line " << lines;
    const char key = line[1];
    const char fill = static_cast<char>('a' + (key - '0'));
    ASSERT_EQ(line.substr(0, 4), std::string("<") + key + "> ");
    ASSERT_EQ(line.find_first_not_of(fill, 4), std::string::npos) << "line " << lines;
    ++perThread[key];
    ++lines;
    start = end + 2;
  }
  EXPECT_EQ(lines, kThreads * kLines);
  for (const auto& entry : perThread) EXPECT_EQ(entry.second, kLines);
}

TEST(Console, AStalledReaderNeverBlocksTheWriter) {
  // Standard output becomes a pipe that nobody reads until it is full.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  const std::string fill(65536, 'f');
  size_t stuffed = 0;
  ssize_t n;
  while ((n = write(pipeFds[1], fill.data(), fill.size())) > 0) stuffed += static_cast<size_t>(n);
  fcntl(pipeFds[1], F_SETFL, 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(pipeFds[1], 1);

  std::atomic<bool> done{false};
  std::thread logger([&done] {
    for (int i = 0; i < 100; ++i) Console::printLog(u"K", u"line " + String::valueOf(i));
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool finished = done;

  // The reader wakes up: the lines held back follow with the next one, in order.
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  std::string out;
  char buffer[65536];
  auto drain = [&] {
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, n);
  };
  drain();
  logger.join();
  Console::printLog(u"K", u"last");
  drain();
  dup2(saved, 1);
  close(saved);
  close(pipeFds[0]);
  close(pipeFds[1]);

  EXPECT_TRUE(finished) << "the writer waited for the stalled reader";
  ASSERT_GE(out.size(), stuffed);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "<K> line " + std::to_string(i) + "\r\n";
  expected += "<K> last\r\n";
  EXPECT_EQ(out.substr(stuffed), expected);
}
