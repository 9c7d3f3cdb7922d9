// Child processes and anonymous pipes: command-line splitting, redirection, exit codes, kill,
// reaping, and descriptors that must not leak into children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/io/AnonymousPipe.h"
#include "core/io/RandomAccessFile.h"
#include "core/lang/DescriptorLimit.h"
#include "core/lang/Process.h"
#include "core/util/Clock.h"

using gt::core::AnonymousPipe;
using gt::core::AnonymousPipeInputStream;
using gt::core::AnonymousPipeOutputStream;
using gt::core::Binary;
using gt::core::Clock;
using gt::core::Process;
using gt::core::RandomAccessFile;
using gt::core::String;
using gt::core::Strings;

namespace {

String S(const std::string& s) {
  return String::fromUtf8(s);
}

// Everything the pipe delivers until its writers are gone.
std::string drain(AnonymousPipeInputStream& in) {
  std::string all;
  Binary chunk;
  while (in.read(chunk, 65536)) all += chunk.toStdString();
  return all;
}

// Runs a command line with its standard output (and optionally input) on pipes.
struct Child {
  Process process;
  AnonymousPipeInputStream out;
  AnonymousPipeOutputStream in;

  bool start(const std::string& line, bool withInput = false, const std::string& cwd = "") {
    AnonymousPipeOutputStream childOut;
    AnonymousPipeInputStream childIn;
    if (!AnonymousPipe::create(out, childOut)) return false;
    if (withInput && !AnonymousPipe::create(childIn, in)) return false;
    Process::StartupInfo info;
    info.commandLine = S(line);
    info.redirectOutput = true;
    info.output = &childOut;
    info.redirectInput = withInput;
    info.input = withInput ? &childIn : nullptr;
    info.workingDirectory = S(cwd);
    return process.start(info);
    // The child's ends close here, so our reads see the end once the child is done.
  }
};

bool gone(int pid) {
  for (int i = 0; i < 5000; ++i) {
    struct stat st;
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return true;
    Clock::sleep(1);
  }
  return false;
}

}  // namespace

TEST(ProcessTest, SplitsCommandLinesByTheWindowsRules) {
  using V = std::vector<std::string>;
  struct Row {
    std::string line;
    V args;
  };
  const Row rows[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"with space\" x", {"with space", "x"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"\" x", {"", "x"}},
      {"a\\\"b", {"a\"b"}},                         // \" is a literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},                 // \\" gives \ and opens a quote
      {"a\\\\\\\"b", {"a\\\"b"}},                   // \\\" gives \"
      {"C:\\dir\\file x", {"C:\\dir\\file", "x"}},  // other backslashes are literal
      {"\"a\"\"b\"", {"a\"b"}},                     // "" inside quotes
      {"\"open to the end", {"open to the end"}},
      {"\"中文 路径\" -x=1", {"中文 路径", "-x=1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    Strings got = Process::splitCommandLine(S(r.line));
    V args;
    for (int i = 0; i < got.count(); ++i) args.push_back(got[i].toStdString());
    EXPECT_EQ(args, r.args);
  }
}

TEST(ProcessTest, NoChild) {
  Process p;
  EXPECT_FALSE(p.isRunning());
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.processId(), -1);
  EXPECT_FALSE(p.kill());
  EXPECT_FALSE(p.wait(0));
  p.close();
  EXPECT_FALSE(p.start(S("")));
  EXPECT_FALSE(p.start(S("   ")));
  EXPECT_FALSE(p.start(S("/no/such/program --flag")));
  EXPECT_EQ(p.processId(), -1);
}

TEST(ProcessTest, ExitCodesAndSecondStart) {
  struct Row {
    const char* line;
    int code;
  };
  const Row rows[] = {{"/bin/sh -c \"exit 7\"", 7},
                      {"true", 0},
                      {"/bin/sh -c \"exit 102\"", 102},
                      {"/bin/sh -c \"kill -TERM $$\"", SIGTERM}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    Process p;
    ASSERT_TRUE(p.start(S(r.line)));
    EXPECT_GT(p.processId(), 0);
    EXPECT_FALSE(p.start(S("true")));  // a child is held
    ASSERT_TRUE(p.wait(10000));
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.exitCode(), r.code);
    EXPECT_FALSE(p.start(S("true")));  // still held until closed
    p.close();
    EXPECT_EQ(p.processId(), -1);
    ASSERT_TRUE(p.start(S("true")));
    ASSERT_TRUE(p.wait(10000));
  }
}

TEST(ProcessTest, KillReportsNineAndCloseLeavesNoZombie) {
  Process p;
  ASSERT_TRUE(p.start(S("sleep 30")));
  EXPECT_TRUE(p.isRunning());
  EXPECT_EQ(p.exitCode(), Process::STILL_ACTIVE);
  EXPECT_FALSE(p.wait(10));
  ASSERT_TRUE(p.kill());
  EXPECT_FALSE(p.isRunning());
  EXPECT_EQ(p.exitCode(), 9);
  EXPECT_FALSE(p.kill());  // nothing left to end
  const int killed = p.processId();
  p.close();
  EXPECT_TRUE(gone(killed));

  // Closed while running: reaped in the background once it ends.
  ASSERT_TRUE(p.start(S("sleep 0.2")));
  const int running = p.processId();
  p.close();
  EXPECT_TRUE(gone(running));

  // Ended but never waited for: reaped by close.
  ASSERT_TRUE(p.start(S("true")));
  const int ended = p.processId();
  Clock::sleep(100);
  p.close();
  EXPECT_TRUE(gone(ended));

  // And by the destructor.
  int fromDestructor;
  {
    Process q;
    ASSERT_TRUE(q.start(S("sleep 0.1")));
    fromDestructor = q.processId();
  }
  EXPECT_TRUE(gone(fromDestructor));
}

TEST(ProcessTest, RedirectsOutputInputAndWorkingDirectory) {
  {
    Child r;
    ASSERT_TRUE(r.start("/bin/sh -c \"printf '%s|' \\\"$0\\\" \\\"$1\\\"\" \"one arg\" 二"));
    EXPECT_EQ(drain(r.out), "one arg|二|");
    ASSERT_TRUE(r.process.wait(10000));
  }
  {
    Child r;
    ASSERT_TRUE(r.start("cat", true));
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\n";
    // Far more than a pipe holds: the child can only go on while we read its output.
    std::string echoed;
    std::thread reader([&] { echoed = drain(r.out); });
    EXPECT_TRUE(r.in.write(Binary::fromStdString(big)));
    r.in.close();
    reader.join();
    EXPECT_EQ(echoed, big);
    ASSERT_TRUE(r.process.wait(10000));
    EXPECT_EQ(r.process.exitCode(), 0);
  }
  {
    char tmpl[] = "/tmp/vt_proc_cwd_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(tmpl, real), nullptr);
    Child r;
    ASSERT_TRUE(r.start("pwd -P", false, tmpl));
    EXPECT_EQ(drain(r.out), std::string(real) + "\n");
    ASSERT_TRUE(r.process.wait(10000));
    ::rmdir(tmpl);
    Child missing;
    EXPECT_FALSE(missing.start("pwd", false, "/no/such/dir"));
  }
}

TEST(ProcessTest, RedirectedStreamWithoutAnObjectIsTheNullDevice) {
  // cat would wait on our own standard input if it were not the null device.
  AnonymousPipeInputStream out;
  AnonymousPipeOutputStream childOut;
  ASSERT_TRUE(AnonymousPipe::create(out, childOut));
  Process p;
  Process::StartupInfo info;
  info.commandLine = S("/bin/sh -c \"cat; echo done; echo err >&2\"");
  info.redirectInput = true;
  info.redirectOutput = true;
  info.output = &childOut;
  info.redirectError = true;  // to the null device: nothing of it reaches our pipe
  ASSERT_TRUE(p.start(info));
  childOut.close();
  EXPECT_EQ(drain(out), "done\n");
  ASSERT_TRUE(p.wait(10000));
}

TEST(ProcessTest, LongCommandLinesAreCut) {
  Child r;
  // "/bin/echo " is 10 units, so 8181 units of the argument remain.
  ASSERT_TRUE(r.start("/bin/echo " + std::string(9000, 'A')));
  EXPECT_EQ(drain(r.out), std::string(Process::MAX_COMMAND_LINE - 10, 'A') + "\n");
  ASSERT_TRUE(r.process.wait(10000));
}

TEST(ProcessTest, OurDescriptorsDoNotLeakIntoChildren) {
  char tmpl[] = "/tmp/vt_proc_fd_XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  RandomAccessFile file(S(tmpl), RandomAccessFile::OPEN_EXISTING, RandomAccessFile::ACCESS_READ);
  ASSERT_TRUE(file.isOpen());
  AnonymousPipeInputStream spareIn;
  AnonymousPipeOutputStream spareOut;
  ASSERT_TRUE(AnonymousPipe::create(spareIn, spareOut));
  // One opened the careless way, without close-on-exec.
  const int careless = ::open(tmpl, O_RDONLY);
  ASSERT_GE(careless, 0);
  const std::string fds = std::to_string(file.handle()) + " " + std::to_string(spareIn.handle()) +
                          " " + std::to_string(spareOut.handle()) + " " + std::to_string(careless);
  Child r;
  ASSERT_TRUE(r.start("/bin/sh -c \"for f in " + fds +
                      "; do [ -e /proc/$$/fd/$f ] && echo leaked $f; done; echo checked\""));
  EXPECT_EQ(drain(r.out), "checked\n");
  ASSERT_TRUE(r.process.wait(10000));
  ::close(careless);
  ::unlink(tmpl);
}

TEST(AnonymousPipeTest, ChunksEndOfStreamAndAGoneReader) {
  AnonymousPipeInputStream in;
  AnonymousPipeOutputStream out;
  ASSERT_TRUE(AnonymousPipe::create(in, out));
  ASSERT_TRUE(out.write(Binary::fromStdString("abcdef")));
  ASSERT_TRUE(out.write(Binary()));
  Binary chunk;
  ASSERT_TRUE(in.read(chunk, 4));  // at most what was asked
  EXPECT_EQ(chunk.toStdString(), "abcd");
  ASSERT_TRUE(in.read(chunk, 100));
  EXPECT_EQ(chunk.toStdString(), "ef");
  EXPECT_FALSE(in.read(chunk, 0));
  EXPECT_TRUE(in.isOpen());

  // At most 4096 bytes per read, however much is asked for and on its way.
  std::thread writer([&] { EXPECT_TRUE(out.write(Binary(20000, 'x'))); });
  int total = 0;
  while (total < 20000 && in.read(chunk, 100000)) {
    EXPECT_LE(chunk.length(), AnonymousPipe::BUFFER_SIZE);
    total += chunk.length();
  }
  writer.join();
  EXPECT_EQ(total, 20000);

  out.close();
  std::string rest;
  while (in.read(chunk, 100000)) rest += chunk.toStdString();
  EXPECT_FALSE(in.isOpen());  // the end closed the read end
  EXPECT_FALSE(in.read(chunk, 1));

  // The reader went away: the write fails (no SIGPIPE) and closes the write end.
  AnonymousPipeInputStream in2;
  AnonymousPipeOutputStream out2;
  ASSERT_TRUE(AnonymousPipe::create(in2, out2));
  in2.close();
  EXPECT_FALSE(out2.write(Binary::fromStdString("lost")));
  EXPECT_FALSE(out2.isOpen());
  EXPECT_FALSE(out2.write(Binary::fromStdString("again")));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(DescriptorLimitTest, RaisesTheSoftLimitToTheHardOne) {
  gt::core::DescriptorLimit::raise();
  struct rlimit limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(static_cast<rlim_t>(gt::core::DescriptorLimit::current()), limit.rlim_max);
}
