// The client's life as a program: closing the login window (also after a failed automatic login)
// ends it, and one client runs per data folder: the real program started while another holds
// the folder says so, ends, and brings the running one forward.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "tests/server/E2eSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/ClientProgram.h"
#include "ui/InstanceGuard.h"

namespace {

using gt::core::String;

std::string vantorelPath() {
  const char* dir = std::getenv("VANTOREL_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/bin/Vantorel";
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser("alice", "alice-pw", "Alice"));
    m_folders = std::make_unique<uitest::ClientFolders>(m_service);
  }
  // Runs the client as main does, with a bound: the status, or 99 when it did not end.
  int runClient() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, []() { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return ClientProgram::run(*qApp, String::fromUtf8(m_folders->dataDir()),
                              String::fromUtf8(m_folders->appDir()));
  }
  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  uitest::ModalAnswerer m_answers;
};

TEST_F(LifecycleTest, ClosingTheLoginWindowEndsTheProgram) {
  m_answers.click(QStringLiteral("btnClose"));
  EXPECT_EQ(runClient(), 0);
  EXPECT_EQ(m_answers.pending(), 0);
  ASSERT_EQ(m_answers.seen.size(), 1u);
  EXPECT_EQ(m_answers.seen[0].className, QStringLiteral("LoginDialog"));
}

TEST_F(LifecycleTest, CancellingAfterAFailedAutomaticLoginEndsTheProgram) {
  m_folders->setConfig("server.api",
                       "http://127.0.0.1:" + std::to_string(testing_http::closedPort()) + "/u/");
  m_folders->setConfig("user.name", "alice");
  m_folders->setConfig("user.pwd", QByteArray("alice-pw").toBase64().toStdString());
  m_folders->setConfig("user.auto_login", "true");
  // The login dialog tries by itself at once; its failure box is answered, then the dialog is
  // closed. (The dialog may be up for a moment before its box, so this answers by class.)
  QString failure;
  QTimer player;
  QObject::connect(&player, &QTimer::timeout, [&]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    const QString kind = QString::fromLatin1(modal->metaObject()->className());
    if (kind == QStringLiteral("MessageDialog") && failure.isEmpty()) {
      failure = modal->findChild<QLabel*>(QStringLiteral("labelCaption"))->text();
      modal->findChild<QAbstractButton*>(QStringLiteral("btn_2"))->click();
    } else if (kind == QStringLiteral("LoginDialog") && !failure.isEmpty()) {
      modal->findChild<QAbstractButton*>(QStringLiteral("btnClose"))->click();
    }
  });
  player.start(20);
  EXPECT_EQ(runClient(), 0);
  EXPECT_EQ(failure, QStringLiteral("登录失败"));
}

// The real program, twice, on one data folder.
TEST(SingleInstanceTest, ASecondStartIsRefusedAndTheFirstComesForward) {
  uitest::Service unused;  // a temporary folder of its own for XDG_DATA_HOME
  const std::string dataHome = unused.dataDir();
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  const QString dataDirectory = QString::fromStdString(dataHome + "/Vantorel");

  e2e::Child first;
  ASSERT_TRUE(first.start(vantorelPath(), {}));
  // Once it listens for later starts it holds the lock.
  InstanceGuard probe(dataDirectory);
  ASSERT_TRUE(e2e::waitUntil(
      [&] {
        QLocalSocket socket;
        socket.connectToServer(probe.serverName());
        return socket.waitForConnected(200);
      },
      15000))
      << first.output();

  e2e::Child second;
  ASSERT_TRUE(second.start(vantorelPath(), {}));
  ASSERT_TRUE(e2e::waitUntil([&] { return !second.isRunning(); }, 15000));
  EXPECT_EQ(second.stop(SIGTERM, 1000), ClientProgram::EXIT_ALREADY_RUNNING);
  EXPECT_NE(second.output().find("已在运行"), std::string::npos) << second.output();
  EXPECT_TRUE(first.isRunning());
  EXPECT_EQ(probe.acquire(), false);  // still held; this asks the first to come forward too
  first.stop(SIGTERM, 5000);

  // With the first gone (its lock went with it) this process may run; a real start now is
  // refused and asks this one to come forward.
  ASSERT_TRUE(probe.acquire());
  QSignalSpy forward(&probe, &InstanceGuard::activationRequested);
  e2e::Child third;
  ASSERT_TRUE(third.start(vantorelPath(), {}));
  ASSERT_TRUE(uitest::waitFor([&] { return !third.isRunning(); }, 15000));
  EXPECT_EQ(third.stop(SIGTERM, 1000), ClientProgram::EXIT_ALREADY_RUNNING);
  EXPECT_TRUE(uitest::waitFor([&] { return forward.count() == 1; }, 5000));

  if (previous) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
