// The clients against an HTTP server that is not ours: python's http.server in HTTP/1.1 mode
// (keep-alive), started as a child process on a free loopback port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/util/ScriptedHttpServer.h"
#include "util/RawHttpClient.h"
#include "util/WebClient.h"

// Declared here because posix_spawnp takes the environment explicitly; passing it lets the child
// inherit this process's variables.
extern char** environ;

using gt::core::String;
using gt::net::HttpResponse;
using gt::net::URL;
using gt::util::RawHttpClient;
using gt::util::WebClient;

namespace {

// Each test gets its own python3 http.server process serving a fresh temporary directory, and the
// process and directory are removed afterwards.
class PythonServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A nonzero status means python3 is absent or cannot import http.server, so the test is
    // skipped rather than failed.
    if (std::system("python3 -c 'import http.server' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "python3 is not available";
    }
    // mkdtemp rewrites the XXXXXX in place, so dir holds the real path afterwards and is also
    // handed to -d.
    char dir[] = "/tmp/vt_pyhttp_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
    // 5000 'a' plus "end" is 5003 bytes, compared byte for byte and against the Content-Length
    // header.
    m_body = std::string(5000, 'a') + "end";
    std::ofstream(m_dir + "/a.txt", std::ios::binary) << m_body;
    // The non-ASCII name that the percent-encoded request below asks for, answered with "zhong".
    std::ofstream(m_dir + "/\xE4\xB8\xAD.txt", std::ios::binary) << "zhong";
    m_port = testing_http::closedPort();
    std::string port = std::to_string(m_port);
    // "-p HTTP/1.1" makes the server keep connections alive, which the kept-connection test relies
    // on.
    const char* argv[] = {"python3", "-m", "http.server", port.c_str(), "-b",   "127.0.0.1",
                          "-d",      dir,  "-p",          "HTTP/1.1",   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server logs each request, so stdout and stderr go to /dev/null to keep the test output
    // readable.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0);
    // Ready once it answers; bounded.
    RawHttpClient probe(-1);
    HttpResponse got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // A probe built with -1 opens a new connection for each attempt: at most 500 ms each, 50 ms
    // apart, and 15 s in all.
    while (!probe.get(url("/a.txt"), &got, 500)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "python http.server did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void TearDown() override {
    // On a skip m_pid stays -1 and m_dir stays empty, so nothing is done; waitpid reaps the killed
    // child.
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  URL url(const std::string& path) const {
    return URL(String::fromUtf8("http://127.0.0.1:" + std::to_string(m_port) + path));
  }

  std::string m_dir;
  std::string m_body;
  int m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace

TEST_F(PythonServer, PlainGetsOnOneKeptConnection) {
  RawHttpClient client(30000);
  HttpResponse got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.get(url("/a.txt"), &got, 5000)) << i;
    EXPECT_EQ(got.statusCode, 200);
    EXPECT_EQ(got.content.toStdString(), m_body);
    // For this body the header must read "5003".
    EXPECT_EQ(got.headers.get(u"Content-Length"), String::valueOf(static_cast<int>(m_body.size())));
    EXPECT_TRUE(client.hasConnection());
  }
  // A name percent-encoded from UTF-8 reaches the file.
  ASSERT_TRUE(
      client.get(url("/" + URL::urlEncode(String(u"中.txt").toUtf8()).toStdString()), &got, 5000));
  EXPECT_EQ(got.statusCode, 200);
  EXPECT_EQ(got.content.toStdString(), "zhong");
  // Any answer counts for the raw client; the status tells the rest.
  ASSERT_TRUE(client.get(url("/missing"), &got, 5000));
  EXPECT_EQ(got.statusCode, 404);
}

// WebClient returns false for a 404 but still keeps that response in lastResponse; "/" returns a
// listing that names a.txt.
TEST_F(PythonServer, WebClientJudgesTheStatus) {
  RawHttpClient raw(30000);
  WebClient web(&raw);
  EXPECT_TRUE(web.get(url("/")));
  EXPECT_NE(web.lastResponse().content.toStdString().find("a.txt"), std::string::npos);
  EXPECT_FALSE(web.get(url("/missing")));
  EXPECT_EQ(web.lastResponse().statusCode, 404);
  EXPECT_TRUE(web.get(url("/a.txt")));
  EXPECT_EQ(web.lastResponse().content.length(), static_cast<int>(m_body.size()));
}
