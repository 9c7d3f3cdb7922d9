// The download helper against a scripted HTTP server on loopback: success, a 404 and a cancel
// mid-transfer each leave the file system as promised (the save file only after a complete
// transfer, no temporary file left behind).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "downloader/DownloaderWindow.h"

namespace {

// Answers each request by its path: a full body, a 404, or headers and a first part of the
// body followed by silence (until stopped).
class ScriptedServer {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port, read back by getsockname; the
  // thread starts last, so m_port and the listener are set before _run uses them.
  ScriptedServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listener, 16);
    socklen_t len = sizeof addr;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { _run(); });
  }
  ~ScriptedServer() {
    // _run checks m_stop between 50 ms polls, both while waiting to accept and while holding a
    // stalled connection, so join returns soon after.
    m_stop = true;
    m_thread.join();
    close(m_listener);
  }
  int port() const { return m_port; }
  std::string body;  // served at /file.bin

 private:
  void _run() {
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      // Reads until the blank line ending the headers, giving up after 2 seconds of silence or
      // when the peer closes; the request line is then matched on whatever arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 2000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, n);
      }
      // rfind at position 0 only matches at the start, so each flag means the request begins with
      // that method and path.
      const bool head = request.rfind("GET /file.bin ", 0) == 0;
      const bool stall = request.rfind("GET /stall.bin ", 0) == 0;
      std::string out;
      if (head) {
        out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
      } else if (stall) {
        // Announces 1,000,000 bytes but sends only 5000, so the client stays mid-transfer with
        // some progress to show.
        out = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n" +
              std::string(5000, 'x');
      } else {
        out = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
      }
      size_t sent = 0;
      while (sent < out.size()) {
        ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += n;
      }
      // Keeps the stalled connection open until the client closes it or errors, or the server is
      // stopped.
      while (stall && !m_stop) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 50) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
      close(fd);
    }
  }
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Runs the Qt event loop in 20 ms slices so the window's work proceeds on this thread; done is
// checked once more after the deadline so a late result still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

void screenshot(QWidget& w, const char* name) {
  // Screenshots are taken only when VANTOREL_BUILD_DIR is set.
  const char* dir = getenv("VANTOREL_BUILD_DIR");
  if (!dir) return;
  QDir().mkpath(QString::fromUtf8(dir) + "/screenshots");
  w.grab().save(QString::fromUtf8(dir) + "/screenshots/" + name + ".png");
}

class DownloaderTest : public ::testing::Test {
 protected:
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.port()).arg(path);
  }
  // A non-ASCII folder and a space in the file name; the success and 404 tests never create the
  // folder themselves.
  QString saveFile() const { return m_dir.path() + QStringLiteral("/下载/目标 文件.bin"); }
  QStringList leftovers() const {
    // Lists only the files in the save folder, so any temporary file left beside the target would
    // show; a missing folder gives an empty list.
    return QDir(m_dir.path() + QStringLiteral("/下载")).entryList(QDir::Files);
  }
  ScriptedServer m_server;
  QTemporaryDir m_dir;
};

// Rows expect -auto-close read without regard to case, quotes kept as part of a value, any
// repeated option refused, both -url and -save-file required, and an ftp URL refused.
TEST(DownloadOptionsTest, ParsesTheCallersParameterText) {
  struct Case {
    QStringList args;
    bool ok;
    bool autoClose;
  } cases[] = {
      {{"-caption=JAVA 1.7", "-url=http://h/a.zip", "-save-file=/x/java.zip", "-auto-close=false"},
       true,
       false},
      {{"-url=https://h/a.zip", "-save-file=/x/a", "-auto-close=TRUE"}, true, true},
      // Values are taken as they arrive: quotes left in are part of the value (no URL then).
      {{"-url=\"http://h/a.zip\"", "-save-file=\"/x/a\""}, false, false},
      // An option given twice refuses the line, whichever copy came later.
      {{"-url=http://h/a", "-save-file=/x/a", "-save-file=/home/u/.bashrc"}, false, false},
      {{"-url=http://h/a", "-save-file=/x/a", "-url=http://evil/b"}, false, false},
      {{"-url=http://h/a", "-save-file=/x/a", "junk=", "junk="}, false, false},
      {{"-save-file=/x/a"}, false, false},
      {{"-url=http://h/a"}, false, false},
      {{"-url=ftp://h/a", "-save-file=/x/a"}, false, false},
  };
  for (const Case& c : cases) {
    DownloadOptions o;
    QString error;
    EXPECT_EQ(DownloadOptions::parse(c.args, o, error), c.ok) << c.args.join(' ').toStdString();
    if (c.ok) {
      EXPECT_EQ(o.autoClose, c.autoClose);
      EXPECT_FALSE(o.url.contains('"'));
    } else {
      EXPECT_FALSE(error.isEmpty());
    }
  }
}

TEST_F(DownloaderTest, SuccessWritesTheWholeFileAndClosesByItself) {
  // 300,000 bytes of a shifting pattern, so a truncated or reordered write does not match; the
  // char conversion wraps the values.
  for (int i = 0; i < 300000; ++i) m_server.body.push_back(static_cast<char>(i * 7 + (i >> 8)));
  DownloadOptions o{QStringLiteral("JAVA 1.7"), url("file.bin"), saveFile(), true};
  DownloaderWindow w(o);
  w.show();
  w.start();
  ASSERT_TRUE(waitFor([&] { return w.outcome() != DownloadJob::Outcome::Running; }, 20000));
  EXPECT_EQ(w.outcome(), DownloadJob::Outcome::Succeeded);
  EXPECT_EQ(w.exitStatus(), 0);
  screenshot(w, "downloader-success");
  // With autoClose set, the window must hide itself after success.
  EXPECT_TRUE(waitFor([&] { return !w.isVisible(); }, 5000)) << "auto-close";
  QFile f(saveFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), m_server.body);
  // Only the target remains in the folder, so no temporary file survived the transfer.
  EXPECT_EQ(leftovers(), QStringList{QStringLiteral("目标 文件.bin")});
}

TEST_F(DownloaderTest, NotFoundLeavesNoFileAndShowsTheOutcome) {
  DownloadOptions o{QStringLiteral("地图"), url("missing.bin"), saveFile(), true};
  DownloaderWindow w(o);
  w.show();
  w.start();
  ASSERT_TRUE(waitFor([&] { return w.outcome() != DownloadJob::Outcome::Running; }, 20000));
  EXPECT_EQ(w.outcome(), DownloadJob::Outcome::Failed);
  EXPECT_NE(w.exitStatus(), 0);
  // The status must name the HTTP code, and the button text must change once the download has
  // failed.
  EXPECT_TRUE(w.statusLabel()->text().contains("404"));
  EXPECT_TRUE(w.isVisible()) << "a failure stays on screen until closed";
  EXPECT_EQ(w.button()->text(), QStringLiteral("关闭"));
  screenshot(w, "downloader-failure");
  EXPECT_FALSE(QFile::exists(saveFile()));
  EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(DownloaderTest, CancelMidTransferKeepsAnEarlierFileAndLeavesNoPart) {
  // An earlier file at the save path shows that a cancel does not replace it.
  QDir().mkpath(QFileInfo(saveFile()).absolutePath());
  {
    QFile old(saveFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous");
  }
  DownloadOptions o{QStringLiteral("地图"), url("stall.bin"), saveFile(), false};
  DownloaderWindow w(o);
  w.show();
  w.start();
  // A KB figure in the status means part of the 5000 bytes arrived, so the cancel lands
  // mid-transfer.
  ASSERT_TRUE(waitFor([&] { return w.statusLabel()->text().contains("KB"); }, 20000));
  w.button()->click();
  // Checked right after the click with no events processed, so the click itself must set the
  // cancelled outcome.
  EXPECT_EQ(w.outcome(), DownloadJob::Outcome::Cancelled);
  // Exit status 2 marks a cancel, apart from 0 for success and non-zero for a failure.
  EXPECT_EQ(w.exitStatus(), 2);
  screenshot(w, "downloader-cancelled");
  QFile f(saveFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("previous"));
  // Exactly one file, the earlier one, so no partial file is left.
  EXPECT_EQ(leftovers().size(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Built before the tests run because the window tests need a QApplication, and before
  // InitGoogleTest so Qt takes its own options first.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
