#pragma once
// What the hall and room tests share: a logged-in main window over a client's folders, the
// demo game versions made ready in those folders (with the test game behind their launch
// templates and a stand-in upgrade helper that only records its calls), the test game's
// commands, and edits of the service's catalogue. Test code only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WindowSession.h"
#include "ui/MainWindow.h"
#include "ui/pages/HallForm.h"
#include "ui/pages/RoomForm.h"

namespace halltest {

namespace fs = std::filesystem;

inline std::string buildDir() {
  const char* dir = std::getenv("VANTOREL_BUILD_DIR");
  return dir ? dir : ".";
}

inline void writeFile(const std::string& path, const std::string& text, bool executable = false) {
  fs::create_directories(fs::path(path).parent_path());
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The local names of the demo catalogue's two game versions.
const char* const kVersionNames[] = {"1.6.4-纯净版", "1.7.10-纯净版"};

// Makes both demo versions downloaded and installed in the client's folders, each with a launch
// template that starts the test game, and puts a stand-in upgrade helper in place that records
// its arguments in "upgrader-calls.txt" and finds nothing to do.
inline void prepareVersions(uitest::ClientFolders& folders) {
  const std::string versions = folders.appDir() + "/.minecraft/versions/";
  const std::string game = buildDir() + "/tests/ui/ui_hall_test_game";
  for (const char* name : kVersionNames) {
    writeFile(versions + name + ".zip", "PK");
    writeFile(versions + name + "/launcher.template", "\"" + game + "\" --username %NICK%\r\n");
  }
  writeFile(folders.appDir() + "/Upgrader",
            "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/upgrader-calls.txt\"\nexit 0\n", true);
  // Any Java will do: the test game needs none, but the launch checks for one.
  folders.setConfig("javaw.path", "/bin/true");
}

// The test game of one version folder, driven through its command file.
class TestGame {
 public:
  TestGame(const uitest::ClientFolders& folders, const char* versionName)
      : m_dir(folders.appDir() + "/.minecraft/versions/" + versionName) {}

  // "open" (a new port), "close" or "exit"; the port it listens on after the command, -1 for
  // none, -2 when the game did not answer within 10 s.
  int command(const std::string& word) {
    const std::string seq = std::to_string(++m_seq) + "-" + std::to_string(::getpid());
    writeFile(m_dir + "/command.txt.tmp", seq + " " + word + "\n");
    fs::rename(m_dir + "/command.txt.tmp", m_dir + "/command.txt");
    for (int i = 0; i < 500; ++i) {
      std::istringstream in(readFile(m_dir + "/port.txt"));
      std::string gotSeq;
      int port = 0;
      if (in >> gotSeq >> port && gotSeq == seq) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
  }

 private:
  std::string m_dir;
  int m_seq = 0;
};

// Waits until the hall and the room page of the window holding widget have nothing on their way
// to the service (a page, the lists, a join and what it opened, a reading of the room, a sync,
// the game's start); false after 20 s.
inline bool settle(QWidget* widget) {
  HallForm* hall = widget->window()->findChild<HallForm*>();
  RoomForm* room = widget->window()->findChild<RoomForm*>();
  return uitest::waitFor([&] { return (!hall || !hall->isBusy()) && (!room || !room->isBusy()); },
                         20000);
}

// Answers the login dialog of the next window.
inline void answerLogin(uitest::ModalAnswerer& answerer, const QString& name,
                        const QString& password) {
  answerer.act([=](QWidget* dialog) {
    dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(name);
    dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(password);
    dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
  });
}

// A main window over folders, logged in as name through the dialog, with short periods.
inline std::unique_ptr<MainWindow> loggedInWindow(uitest::ModalAnswerer& answerer,
                                                  const uitest::ClientFolders& folders,
                                                  const char* name, const char* password) {
  answerLogin(answerer, QString::fromUtf8(name), QString::fromUtf8(password));
  auto window = std::make_unique<MainWindow>(gt::core::String::fromUtf8(folders.dataDir()),
                                             gt::core::String::fromUtf8(folders.appDir()));
  MainWindow::Periods periods;
  periods.tickMs = 100;
  periods.chatMs = 300;
  periods.chatInRoomMs = 300;
  window->setPeriods(periods);
  RoomForm::Periods roomPeriods;
  roomPeriods.refreshMs = 400;
  roomPeriods.syncMs = 400;
  roomPeriods.startupWaitMs = 300;
  window->roomForm()->setPeriods(roomPeriods);
  // The account arrives from the session just after the window shows.
  EXPECT_TRUE(windowtest::waitForAccount(*window));
  EXPECT_TRUE(settle(window.get()));
  return window;
}

// Rewrites the catalogue file of a service's data folder through edit. A running service keeps
// what it read at start; operator commands read the file anew.
inline bool editCatalogue(const std::string& dataDir,
                          const std::function<void(QJsonObject&)>& edit) {
  QFile file(QString::fromStdString(dataDir + "/catalogue.json"));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QJsonObject catalogue = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  if (catalogue.isEmpty()) return false;
  edit(catalogue);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(QJsonDocument(catalogue).toJson());
  return true;
}

// A listening socket on a free loopback port, closed at the end of its scope.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 16) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~Listener() { close(m_fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = -1;
};

// A client connection of a game, kept open for as long as the object lives.
class GameConnection {
 public:
  GameConnection(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
      return;
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(m_fd, found->ai_addr, found->ai_addrlen) != 0) {
      close(m_fd);
      m_fd = -1;
    }
    freeaddrinfo(found);
  }
  ~GameConnection() {
    if (m_fd >= 0) close(m_fd);
  }
  GameConnection(const GameConnection&) = delete;
  GameConnection& operator=(const GameConnection&) = delete;

  // Sends text and returns what comes back until as many bytes arrived, the peer closed or 10 s
  // passed.
  std::string exchange(const std::string& text) {
    if (m_fd < 0 ||
        send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
      return std::string();
    std::string received;
    char buffer[1024];
    while (received.size() < text.size()) {
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, n);
    }
    return received;
  }

 private:
  int m_fd = -1;
};

// Connects to host:port, sends text and returns what came back before text.size() bytes arrived
// or 10 s passed; empty when the connection failed.
inline std::string echoThrough(const std::string& host, int port, const std::string& text) {
  return GameConnection(host, port).exchange(text);
}

}  // namespace halltest
