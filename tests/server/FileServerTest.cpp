// The download-server component: which request paths reach which files, the file list it
// writes, and real GET/HEAD exchanges on loopback with large bodies and kept-alive connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/io/FileSystem.h"
#include "core/lang/Json.h"
#include "net/socket/SocketEventSelector.h"
#include "server/files/FileServer.h"

namespace gt {
namespace server {
namespace {

using core::String;

// Temporary tree under /tmp, removed with rm -rf when the object is destroyed.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/vantorel-files-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempTree() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  void write(const std::string& relative, const std::string& bytes) const {
    const std::string full = m_path + "/" + relative;
    // mkdir -p through the shell creates every parent folder, so nested paths such as
    // "root/sub/.git/config" can be written.
    std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  const std::string& path() const { return m_path; }
  String root() const { return String::fromUtf8(m_path); }

 private:
  std::string m_path;
};

// resolve turns a raw request target into the real absolute path of a file under root, or returns
// an empty string when it refuses. The expected paths go through realpath too, so any links in the
// temporary folder compare equal.
TEST(FileServerResolveTest, StaysInsideTheFolder) {
  TempTree tree;
  tree.write("root/a.txt", "a");
  tree.write("root/c++.txt", "plus");
  tree.write("root/sub/b c.txt", "b");
  tree.write("root/中文.txt", "c");
  tree.write("outside.txt", "secret");
  tree.write("root/.hidden/x", "dot");
  tree.write("root/.env", "dot");
  tree.write("root/sub/.git/config", "dot");
  // The link leads outside root to /etc, so "/link/passwd" must be refused even though a file
  // exists at the end of that path.
  symlink("/etc", (tree.path() + "/root/link").c_str());
  // This link stays inside root, and "/inner" is expected to resolve to a.txt itself.
  symlink((tree.path() + "/root/a.txt").c_str(), (tree.path() + "/root/inner").c_str());
  const String root = String::fromUtf8(tree.path() + "/root");
  struct Case {
    const char* uri;
    const char* expected;  // relative to root, or null when refused
  } cases[] = {
      {"/a.txt", "a.txt"},
      {"/a.txt?_rnd=12345", "a.txt"},
      {"/sub/b%20c.txt", "sub/b c.txt"},
      {"/%E4%B8%AD%E6%96%87.txt", "中文.txt"},
      {"/inner", "a.txt"},
      {"/c++.txt", "c++.txt"},
      {"/c%2B%2B.txt", "c++.txt"},
      {"/../outside.txt", nullptr},
      {"/%2e%2e/outside.txt", nullptr},
      {"/sub/%2E%2E/%2E%2E/outside.txt", nullptr},
      {"/sub%5c..%5c..%5coutside.txt", nullptr},
      {"//etc/passwd", nullptr},
      {"/./a.txt", nullptr},
      {"/.hidden/x", nullptr},
      {"/%2Ehidden/x", nullptr},
      {"/.env", nullptr},
      {"/sub/.git/config", nullptr},
      {"/a.txt%00.png", nullptr},
      {"/link/passwd", nullptr},
      {"/%FF%FE", nullptr},
      {"a.txt", nullptr},
      {"/", nullptr},
      {"/missing.txt", nullptr},
  };
  // The trailing slash lets each relative expectation be appended directly.
  const std::string rootReal = tree.path() + "/root/";
  for (const Case& c : cases) {
    const String got = FileServer::resolve(root, String::fromUtf8(c.uri));
    if (c.expected) {
      char real[PATH_MAX];
      ASSERT_TRUE(realpath((rootReal + c.expected).c_str(), real));
      EXPECT_EQ(got.toStdString(), std::string(real)) << c.uri;
    } else {
      EXPECT_TRUE(got.isEmpty()) << c.uri << " -> " << got.toStdString();
    }
  }
}

// The index.json written beforehand is not listed: four files on disk give three entries. The
// hashes are the well-known MD5 digests of "abc" and of empty input.
TEST(FileServerIndexTest, ListsEveryFileWithDigestAndLength) {
  TempTree tree;
  tree.write("abc.txt", "abc");
  tree.write("empty.bin", "");
  tree.write("bin/新 文件.dat", std::string(70000, 'x'));
  tree.write("index.json", "stale");
  String error;
  ASSERT_TRUE(FileServer::makeIndex(tree.root(), &error)) << error.toStdString();
  core::Array<core::Any> list;
  ASSERT_TRUE(core::Json::parse(
      String::fromUtf8(core::FileSystem::readFile(tree.root() + u"/index.json")), &list));
  ASSERT_EQ(list.count(), 3);
  // Entries are keyed by path, so the order of the list does not matter. Paths keep their spaces
  // and non-ASCII characters, and a subfolder is joined with "/".
  std::map<std::string, std::pair<std::string, long long>> byPath;
  for (const core::Any& item : list) {
    const auto& entry = item.as<core::Dictionary<core::Any>>();
    byPath[entry.find(u"path")->toString().toStdString()] = {
        entry.find(u"hash")->toString().toStdString(), entry.find(u"length")->toLongLong()};
  }
  EXPECT_EQ(byPath["abc.txt"].first, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(byPath["abc.txt"].second, 3);
  EXPECT_EQ(byPath["empty.bin"].first, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(byPath["bin/新 文件.dat"].second, 70000);
  // A folder that does not exist makes makeIndex fail.
  EXPECT_FALSE(FileServer::makeIndex(tree.root() + u"/nope", &error));
}

// The component on its own loop thread, and a blocking client on the test's thread.
class FileServerLive : public ::testing::Test {
 protected:
  // The 3 MiB body mixes i*31 with i>>9, so a repeated or misplaced chunk would change the bytes.
  // The server lives entirely on m_loop. It is given port 0 so that the kernel picks one, and the
  // choice is published through m_port: 0 means not yet, -1 means failed and any other value is
  // the port.
  void SetUp() override {
    std::string big;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) big.push_back(static_cast<char>((i * 31) ^ (i >> 9)));
    m_big = big;
    m_tree.write("big.bin", big);
    m_tree.write("small.txt", "hello");
    m_loop = std::thread([this] {
      net::SocketEventSelector selector(100);
      FilesOptions options;
      options.address = net::IpAddress(u"127.0.0.1");
      options.port = 0;
      options.root = m_tree.root();
      FileServer server(options);
      String error;
      if (server.start(&selector, &error))
        m_port = server.address().port();
      else
        m_port = -1;
      // The 20 ms select timeout lets the loop see m_stop soon after it is set. The server is
      // stopped on its own thread before the selector goes out of scope.
      while (!m_stop) {
        selector.select(20);
        server.update();
      }
      server.stop();
    });
    // Waits up to 500 × 10 ms = 5 s and stops as soon as m_port leaves 0. A value of -1 fails the
    // assertion.
    for (int i = 0; i < 500 && m_port == 0; ++i) usleep(10000);
    ASSERT_GT(m_port.load(), 0);
  }
  void TearDown() override {
    m_stop = true;
    // Google Test runs TearDown even after a fatal failure in SetUp, so the loop thread is always
    // joined.
    m_loop.join();
  }

  int connectClient() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port.load()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{10, 0};
    // The 10 s receive timeout makes recv return -1 instead of hanging when the server stays
    // silent.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }
  static void sendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads one response: the header block, then Content-Length bytes unless head.
  static bool readResponse(int fd, std::string* headers, std::string* body, bool head,
                           std::string* carry) {
    // carry holds bytes read beyond the previous response. With pipelined requests, one recv can
    // contain part of the next response.
    std::string data = *carry;
    char buf[65536];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, n);
    }
    *headers = data.substr(0, end + 4);
    data.erase(0, end + 4);
    size_t length = 0;
    const size_t at = headers->find("Content-Length: ");
    // Matching is case-sensitive on "Content-Length: ", and stoul stops at "\r". Without the
    // header, the body is empty.
    if (at != std::string::npos) length = std::stoul(headers->substr(at + 16));
    // A HEAD response announces the length but sends no body, so reading the announced bytes would
    // consume the next response.
    if (head) length = 0;
    while (data.size() < length) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, n);
    }
    *body = data.substr(0, length);
    *carry = data.substr(length);
    return true;
  }

  TempTree m_tree;
  std::string m_big;
  std::atomic<int> m_port{0};
  std::atomic<bool> m_stop{false};
  std::thread m_loop;
};

TEST_F(FileServerLive, ServesBodiesHeadsAndErrorsOnOneKeptAliveConnection) {
  int fd = connectClient();
  // Three requests pipelined: the big body, a HEAD and a missing file, answered in order.
  sendAll(fd,
          "GET /big.bin?_rnd=1 HTTP/1.1\r\nHost: x\r\n\r\n"
          "HEAD /small.txt HTTP/1.1\r\nHost: x\r\n\r\n"
          "GET /%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string headers, body, carry;
  ASSERT_TRUE(readResponse(fd, &headers, &body, false, &carry));
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
  // 3145728 = 3 × 1024 × 1024, the size of big.bin.
  EXPECT_NE(headers.find("Content-Length: 3145728\r\n"), std::string::npos);
  // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two 3 MiB strings.
  EXPECT_TRUE(body == m_big);
  ASSERT_TRUE(readResponse(fd, &headers, &body, true, &carry));
  EXPECT_NE(headers.find("Content-Length: 5\r\n"), std::string::npos) << headers;
  ASSERT_TRUE(readResponse(fd, &headers, &body, false, &carry));
  // Traversal written as %2e%2e must be answered with 404 like any missing file.
  EXPECT_EQ(headers.rfind("HTTP/1.1 404", 0), 0u) << headers;
  close(fd);
}

TEST_F(FileServerLive, RefusesWhatIsNotAPlainRequest) {
  struct Case {
    std::string request;
    const char* status;
  } cases[] = {
      {"POST /small.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
      {"GET /small.txt HTTP/1.1\r\nX-Pad: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"GET /small.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 501"},
      {"GET /small.txt HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400"},
      {"GET /small.txt HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413"},
      // No request here has a body: refused on its head, before a byte of the body is sent.
      {"GET /small.txt HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", "HTTP/1.1 413"},
      {"HEAD /small.txt HTTP/1.1\r\ncontent-length: 1\r\n\r\nx", "HTTP/1.1 413"},
      {"garbage\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh connection, so one refusal cannot affect the next.
    int fd = connectClient();
    sendAll(fd, c.request);
    std::string headers, body, carry;
    ASSERT_TRUE(readResponse(fd, &headers, &body, false, &carry)) << c.status;
    // Only the status line prefix is checked. The rest of the response's wording is free.
    EXPECT_EQ(headers.rfind(c.status, 0), 0u) << headers;
    close(fd);
  }
}

}  // namespace
}  // namespace server
}  // namespace gt
