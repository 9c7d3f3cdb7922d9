// Failure reports: the assertion record in assert.log, the exit code, replaceable handlers, the
// crash report through signal handlers, and the calendar split that stamps every record.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "core/lang/Assert.h"
#include "core/lang/CivilTime.h"
#include "core/lang/CrashHandler.h"

using gt::core::Assert;
using gt::core::AssertHandler;
using gt::core::CivilTime;
using gt::core::CrashHandler;

namespace {

// The log path as Assert reports it; failure to produce it fails the current test.
std::string logPath() {
  char buf[4096];
  EXPECT_TRUE(Assert::logPath(buf, sizeof(buf)));
  return buf;
}

// Returns only what follows offset, so a test sees what was appended since its SetUp; a missing
// file reads as empty.
std::string readFrom(const std::string& path, std::streamoff offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(offset);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Opening at the end makes tellg the size; a missing file counts as 0.
std::streamoff sizeOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// The record (starting at its first line) whose report line is exactly `report`. Other tests may
// append to the same log concurrently, so the record is looked up by its text, not by position.
std::string findRecord(const std::string& log, const std::string& report) {
  // Requiring the empty line after the report makes the match exact, so a report that merely
  // starts with the text is not taken.
  const std::string needle = "\r\n- Report: " + report + "\r\n\r\n";
  size_t at = log.find(needle);
  if (at == std::string::npos) return "";
  // rfind from the report's position finds the nearest header before it, which belongs to the same
  // record.
  size_t start = log.rfind("Program assert lunched.\r\n", at);
  if (start == std::string::npos) return "";
  return log.substr(start, at + needle.size() - start);
}

// The value of one "- Name:   value" line of a record.
std::string field(const std::string& record, const std::string& name) {
  const std::string key = "- " + name + ":";
  size_t at = record.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  while (at < record.size() && record[at] == ' ') ++at;
  size_t end = record.find("\r\n", at);
  // On a last line without CR LF, end is npos and the value runs to the end of the record.
  return record.substr(at, end - at);
}

bool looksLikeStamp(const std::string& s) {
  // YYYY-MM-DD hh:mm:ss
  if (s.size() != 19) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Positions 4 and 7 must be '-', 10 a space, 13 and 16 ':', and every other position a digit;
    // '0' only marks the digit slots.
    const char want = (i == 4 || i == 7) ? '-' : i == 10 ? ' ' : (i == 13 || i == 16) ? ':' : '0';
    if (want == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != want) return false;
  }
  return true;
}

// A replacement handler that writes its arguments to stderr, where death tests can match them.
void reportToStderr(const char* report, const char* file, int line) {
  std::fprintf(stderr, "handled <%s> <%s> <%d>\n", report, file, line);
}

class AssertDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style re-executes the test binary for each death test, so the child starts
    // with a single thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_log = logPath();
    // Recording the size now lets newRecord ignore everything written before this test.
    m_offset = sizeOf(m_log);
  }
  std::string newRecord(const std::string& report) {
    return findRecord(readFrom(m_log, m_offset), report);
  }
  std::string m_log;
  std::streamoff m_offset = 0;
};

}  // namespace

// A failed GT_ASSERT exits with -1, which the parent sees as 255.
TEST_F(AssertDeathTest, FailedAssertionWritesSixLineRecordAndExitsMinusOne) {
  // __LINE__ + 1 is the line of the assertion below, which the record must name.
  const int kMarkerLine = __LINE__ + 1;
  EXPECT_EXIT(GT_ASSERT(kMarkerLine < 0 && "first marker"), ::testing::ExitedWithCode(255), "");

  // The child wrote the record; the parent reads it back from the shared log file.
  const std::string record = newRecord("kMarkerLine < 0 && \"first marker\"");
  ASSERT_FALSE(record.empty()) << readFrom(m_log, m_offset);
  // Exactly six CR LF terminated lines, the last one empty.
  EXPECT_EQ(record.rfind("Program assert lunched.\r\n- Time:   ", 0), 0u) << record;
  EXPECT_TRUE(looksLikeStamp(field(record, "Time"))) << record;
  // File is the source path inside the library without its extension.
  EXPECT_EQ(field(record, "File"), "core/AssertTest");
  EXPECT_EQ(field(record, "Line"), std::to_string(kMarkerLine));
  size_t lines = 0;
  for (size_t at = record.find("\r\n"); at != std::string::npos; at = record.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 6u);
  // The first line feed must be the one that follows the first carriage return.
  EXPECT_EQ(record.find('\n'), record.find("\r\n") + 1);  // no bare line feed
  EXPECT_EQ(record.substr(record.size() - 4), "\r\n\r\n");
}

// The assertion in a worker thread ends the whole process; "^$" requires empty stderr, so
// "survived" was never printed.
TEST_F(AssertDeathTest, AssertionInAnotherThreadEndsTheWholeProcess) {
  EXPECT_EXIT(
      {
        std::thread worker([] { GT_ASSERT(sizeof(int) == 0 && "thread marker"); });
        worker.join();
        // Reaching this line would mean the process survived the assertion.
        std::fprintf(stderr, "survived\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "^$");
  EXPECT_FALSE(newRecord("sizeof(int) == 0 && \"thread marker\"").empty());
}

// A true condition is evaluated once and appends nothing to the log.
TEST_F(AssertDeathTest, PassingAssertionDoesNothing) {
  const std::streamoff before = sizeOf(m_log);
  int evaluated = 0;
  GT_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 1);  // evaluated exactly once
  EXPECT_EQ(sizeOf(m_log), before);
}

// With a replaced handler, report, file and line go to stderr, and since that handler never writes
// the log, no new record appears.
TEST_F(AssertDeathTest, ReplacedHandlerReceivesReportAndProcessStillEnds) {
  EXPECT_EXIT(
      {
        Assert::setHandler(&reportToStderr);
        GT_ASSERT(1 > 2);
      },
      ::testing::ExitedWithCode(255), "handled <1 > 2> <core/AssertTest> <[0-9]+>");
  EXPECT_TRUE(newRecord("1 > 2").empty());

  // The parent still has the default writeLog; setHandler returns the previous handler, and a null
  // handler restores writeLog.
  AssertHandler previous = Assert::setHandler(&reportToStderr);
  EXPECT_EQ(previous, &Assert::writeLog);
  EXPECT_EQ(Assert::setHandler(nullptr), &reportToStderr);
  EXPECT_EQ(Assert::handler(), &Assert::writeLog);
}

// The handler is set outside EXPECT_EXIT; the re-executed child runs the test body from the start,
// so it is set there too.
TEST_F(AssertDeathTest, ReportTextIsTheExpressionAsWritten) {
  Assert::setHandler(&reportToStderr);
  // Top-level commas stay part of one expression; GT_ASSERT_TEXT reports its own text.
  EXPECT_EXIT(GT_ASSERT(std::pair<int, int>(1, 2).first == 2), ::testing::ExitedWithCode(255),
              "handled <std::pair<int, int>\\(1, 2\\).first == 2>");
  EXPECT_EXIT(GT_ASSERT_TEXT(sizeof(int) == 1, "::GetLastError() != ERROR_ALREADY_EXISTS"),
              ::testing::ExitedWithCode(255),
              "handled <::GetLastError\\(\\) != ERROR_ALREADY_EXISTS> <core/AssertTest>");
  // Restoring the default keeps later tests in this process writing to the log.
  Assert::setHandler(nullptr);
}

TEST_F(AssertDeathTest, ReportGoesThroughHandlerWithoutEndingProcess) {
  // Thread failures and crashes reuse the handler with their own texts and lines.
  Assert::report("线程未捕获异常: 未知异常", "/opt/app/Vantorel", -1);
  const std::string record = newRecord("线程未捕获异常: 未知异常");
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(field(record, "File"), "/opt/app/Vantorel");
  EXPECT_EQ(field(record, "Line"), "-1");
}

TEST(AssertSourceName, IsPathInsideLibraryWithoutExtension) {
  // The tree's root as the compiler names it, derived from this file's own path.
  std::string self = __FILE__;
  const std::string tail = "tests/core/AssertTest.cpp";
  ASSERT_EQ(self.substr(self.size() - tail.size()), tail);
  // root is everything before tests/core/AssertTest.cpp, so the cases work wherever the tree lies.
  const std::string root = self.substr(0, self.size() - tail.size());

  // The first folder below the root is dropped along with the extension:
  // net/channel/TcpSocketChannel.cpp becomes channel/TcpSocketChannel and ui/LoginDialog.cpp
  // becomes LoginDialog. A path outside the root is kept whole, and an empty one stays empty.
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {root + "net/channel/TcpSocketChannel.cpp", "channel/TcpSocketChannel"},
      {root + "webtask/forward/guest/GuestForward.cpp", "forward/guest/GuestForward"},
      {root + "core/lang/AtomicQueue.h", "lang/AtomicQueue"},
      {root + "ui/LoginDialog.cpp", "LoginDialog"},
      {"/elsewhere/lib.d/File", "/elsewhere/lib.d/File"},  // a dot in a folder is no extension
      {"", ""},
  };
  for (const Case& c : cases) {
    char buf[256];
    Assert::sourceName(c.in.c_str(), buf, sizeof(buf));
    EXPECT_STREQ(buf, c.want) << c.in;
  }
  // A six-byte buffer keeps five characters plus the terminator, "chann".
  char small[6];
  Assert::sourceName((root + "net/channel/TcpSocketChannel.cpp").c_str(), small, sizeof(small));
  EXPECT_STREQ(small, "chann");
}

// The needle includes the tail text, so a report cut short would not be found.
TEST_F(AssertDeathTest, LongReportIsWrittenWhole) {
  std::string report(10000, 'r');
  report += "end-of-long-report";
  Assert::writeLog(report.c_str(), "f", 1);
  EXPECT_FALSE(newRecord(report).empty());
}

// One crash signal and the name of the test generated for it.
struct CrashCase {
  const char* name;
  int sig;
};

class CrashDeathTest : public AssertDeathTest, public ::testing::WithParamInterface<CrashCase> {};

// After logging, the default action runs, so the process dies from the same signal.
TEST_P(CrashDeathTest, SignalIsLoggedThenEndsProcessWithDefaultAction) {
  const int sig = GetParam().sig;
  EXPECT_EXIT(
      {
        CrashHandler::install();
        raise(sig);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  // The report writes the signal number in lower-case hex, so SIGSEGV, 11, appears as b.
  char code[16];
  std::snprintf(code, sizeof(code), "%x", sig);
  const std::string log = readFrom(m_log, m_offset);
  const std::string prefix = std::string("- Report: Error Code:") + code + ", Error Address:";
  const size_t at = log.find(prefix);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string record =
      log.substr(log.rfind("Program assert lunched.\r\n", at), log.find("\r\n\r\n", at) + 4);
  // Crash records name the executable as File and 0 as Line; the child is this same binary, so the
  // parent's own path must match.
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its text, so the terminator is set here.
  exe[n] = 0;
  EXPECT_EQ(field(record, "File"), exe);
  EXPECT_EQ(field(record, "Line"), "0");
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashDeathTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV}, CrashCase{"bus", SIGBUS},
                                           CrashCase{"fpe", SIGFPE}, CrashCase{"ill", SIGILL},
                                           CrashCase{"abrt", SIGABRT}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           // Each generated test is named after its case, such as segv.
                           return std::string(info.param.name);
                         });

TEST_F(AssertDeathTest, RealFaultReportsFaultingAddress) {
  EXPECT_EXIT(
      {
        CrashHandler::install();
        // Through a volatile address so that the compiler cannot see the bad store coming.
        volatile uintptr_t address = 0x10;
        *reinterpret_cast<volatile int*>(address) = 1;
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // b is SIGSEGV's number in hex, and 10 is the written address 0x10 in hex without a prefix.
  EXPECT_NE(readFrom(m_log, m_offset).find("- Report: Error Code:b, Error Address:10\r\n"),
            std::string::npos);
}

// Hex is written in lower case without 0x, and a short buffer keeps size - 1 characters: size 8
// gives "Error C".
TEST(CrashReport, FormatsLowerCaseHex) {
  char buf[96];
  CrashHandler::formatReport(11, 0xDEADBEEFull, buf, sizeof(buf));
  EXPECT_STREQ(buf, "Error Code:b, Error Address:deadbeef");
  CrashHandler::formatReport(6, 0, buf, sizeof(buf));
  EXPECT_STREQ(buf, "Error Code:6, Error Address:0");
  CrashHandler::formatReport(6, 0, buf, 8);
  EXPECT_STREQ(buf, "Error C");
}

TEST(CivilTime, SplitsSecondsIntoCalendarFields) {
  struct Case {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-5, "1970-01-01 00:00:00"},  // before the epoch clamps
      {94694399, "1972-12-31 23:59:59"},
      {951827696, "2000-02-29 12:34:56"},
      {1399360089, "2014-05-06 07:08:09"},
      {4107542399, "2100-02-28 23:59:59"},  // 2100 is not a leap year
      {4107542400, "2100-03-01 00:00:00"},
      {253402300800, "10000-01-01 00:00:00"},  // the year is written as is
  };
  // Seconds before the epoch clamp to its first second. 2000 is a leap year, so February 29
  // exists, while 2100 is not, so one second after 2100-02-28 23:59:59 is March 1. A five-digit
  // year is written in full.
  for (const Case& c : cases) {
    char buf[40];
    CivilTime::format(CivilTime::split(c.seconds), true, buf, sizeof(buf));
    EXPECT_STREQ(buf, c.text) << c.seconds;
  }
}

// The year is unpadded and every other field has two digits; format returns the length written, 18
// here, and a 5-byte buffer keeps 4 characters.
TEST(CivilTime, FormatsYearUnpaddedAndFieldsPadded) {
  CivilTime::Fields f;
  f.year = 999;
  f.month = 5;
  f.day = 6;
  f.hour = 7;
  f.minute = 8;
  f.second = 9;
  char buf[40];
  EXPECT_EQ(CivilTime::format(f, true, buf, sizeof(buf)), 18u);
  EXPECT_STREQ(buf, "999-05-06 07:08:09");
  // false leaves out the time part.
  CivilTime::format(f, false, buf, sizeof(buf));
  EXPECT_STREQ(buf, "999-05-06");
  EXPECT_EQ(CivilTime::format(f, true, buf, 5), 4u);
  EXPECT_STREQ(buf, "999-");
}

// localOffset must equal tm_gmtoff for the current moment, and toLocal adds it but saturates:
// LLONG_MAX plus a positive offset stays LLONG_MAX.
TEST(CivilTime, LocalOffsetIsTheProcessTimeZoneAndSaturates) {
  time_t now = time(nullptr);
  struct tm local;
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  EXPECT_EQ(CivilTime::localOffset(), local.tm_gmtoff);
  EXPECT_EQ(CivilTime::toLocal(100), 100 + local.tm_gmtoff);
  const long off = local.tm_gmtoff;
  EXPECT_EQ(CivilTime::toLocal(LLONG_MAX), off >= 0 ? LLONG_MAX : LLONG_MAX + off);
  EXPECT_EQ(CivilTime::toLocal(LLONG_MIN), off <= 0 ? LLONG_MIN : LLONG_MIN + off);
}
