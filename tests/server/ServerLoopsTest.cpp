// How vantorel-server places its components: the tunnel on a loop thread of its own keeps
// relaying while the main loop, where the web API and the file server run, is held up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/lang/Any.h"
#include "server/api/ApiServer.h"
#include "server/app/ServerApp.h"
#include "server/files/FileServer.h"
#include "server/tunnel/TunnelServer.h"
#include "tests/server/ApiTestClient.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/ScriptedAgent.h"

namespace gt {
namespace server {
namespace {

using e2e::Fields;
using e2e::ScriptedAgent;

// A main-loop component whose update blocks until released, as a slow request would.
class BlockingComponent : public ServerComponent {
 public:
  core::String name() const override { return u"blocker"; }
  bool start(net::SocketEventSelector*, core::String*) override { return true; }
  void update() override {
    std::unique_lock<std::mutex> lock(m_lock);
    m_blocked = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
  }
  void stop() override {}

  bool waitUntilBlocked() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_blocked; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_blocked = false;
  bool m_released = false;
};

TEST(ServerLoopsTest, TunnelRelaysWhileTheMainLoopIsBlocked) {
  TunnelOptions options;
  options.address = net::IpAddress(u"127.0.0.1");
  options.tunnelPort = 0;
  const int roomPort = e2e::freeTcpPort();
  options.rooms.append(RoomConfig{u"alpha", roomPort, false});
  TunnelServer* tunnel = new TunnelServer(options);
  BlockingComponent* blocker = new BlockingComponent;

  ServerApp app;
  app.addComponent(std::unique_ptr<ServerComponent>(tunnel), true);
  app.addComponent(std::unique_ptr<ServerComponent>(blocker), false);
  std::atomic<bool> stop{false};
  std::atomic<int> status{-1};
  std::thread loop([&] { status = app.serve([&] { return stop.load(); }); });

  ASSERT_TRUE(blocker->waitUntilBlocked());
  ASSERT_TRUE(e2e::waitUntil([&] { return tunnel->controlPort() > 0; }, 5000));
  ScriptedAgent agent;
  ASSERT_TRUE(agent.connect(tunnel->controlPort()));
  EXPECT_EQ("0", agent.request({{"do", "bind"}, {"key", "alpha"}})["code"]);
  const int remote = e2e::connectTcp(roomPort, 5000);
  ASSERT_GE(remote, 0);
  Fields message;
  ASSERT_TRUE(agent.receiveCommand("channel_connect", &message, 5000));
  const std::string cid = message["cid"];
  ASSERT_TRUE(agent.send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "true"}}));
  ASSERT_TRUE(agent.send({{"do", "channel_recv"}, {"cid", cid}, {"length", "100"}}));
  ASSERT_TRUE(e2e::sendAll(remote, "ping", 4, 5000));
  ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
  EXPECT_EQ("ping", message["buffer"]);
  ASSERT_TRUE(agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", "pong"}}));
  char got[4];
  ASSERT_TRUE(e2e::recvExactly(remote, got, 4, 5000));
  EXPECT_EQ("pong", std::string(got, 4));
  close(remote);

  blocker->release();
  stop = true;
  loop.join();
  EXPECT_EQ(static_cast<int>(ServerApp::EXIT_OK), status.load());
}

TEST(ServerLoopsTest, CallsReachTheTunnelLoopAndFailOnceItStopped) {
  TunnelOptions options;
  options.address = net::IpAddress(u"127.0.0.1");
  options.tunnelPort = 0;
  TunnelServer tunnel(options);
  ComponentThread thread(&tunnel);
  core::String error;
  ASSERT_TRUE(thread.start(&error)) << error.toStdString();
  const int roomPort = e2e::freeTcpPort();
  bool added = false;
  std::thread::id ranOn;
  ASSERT_TRUE(tunnel.call([&] {
    ranOn = std::this_thread::get_id();
    added = tunnel.addRoom(RoomConfig{u"k", roomPort, false}, &error);
  }));
  EXPECT_TRUE(added) << error.toStdString();
  EXPECT_NE(std::this_thread::get_id(), ranOn);
  bool removed = false;
  ASSERT_TRUE(tunnel.call([&] { removed = tunnel.removeRoom(u"k"); }));
  EXPECT_TRUE(removed);
  thread.stop();
  bool ran = false;
  std::thread other([&] { EXPECT_FALSE(tunnel.call([&] { ran = true; }, 1000)); });
  other.join();
  EXPECT_FALSE(ran);
}

// The web API on the main loop creates rooms on the tunnel's loop, and a restart restores them
// there before anyone asks.
TEST(ServerLoopsTest, ApiRoomsAreServedByTheTunnelLoopAndRestored) {
  char pattern[] = "/tmp/vantorel-loops-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ApiOptions web;
  web.dataDir = core::String::fromUtf8(dir);
  web.address = net::IpAddress(u"127.0.0.1");
  web.port = e2e::freeTcpPort();
  web.files.address = web.address;
  web.files.port = e2e::freeTcpPort();
  web.files.root = web.dataDir + u"/files";
  web.roomPortFirst = 20000 + (getpid() % 300) * 40 + 20;
  web.roomPortLast = web.roomPortFirst + 19;
  TunnelOptions tunnelOptions;
  tunnelOptions.address = web.address;
  tunnelOptions.tunnelPort = 0;
  const apitest::ApiClient api(web.port);

  // One run of the service until done() returns; the tunnel's control port is handed to it.
  auto run = [&](const std::function<void(int controlPort)>& done) {
    TunnelServer* tunnel = new TunnelServer(tunnelOptions);
    FileServer* files = new FileServer(web.files);
    ServerApp app;
    app.addComponent(std::unique_ptr<ServerComponent>(tunnel), true);
    app.addComponent(std::unique_ptr<ServerComponent>(files), false);
    app.addComponent(std::unique_ptr<ServerComponent>(new ApiServer(web, tunnel, files)), false);
    std::atomic<bool> stop{false};
    std::thread loop([&] { app.serve([&] { return stop.load(); }); });
    EXPECT_TRUE(e2e::waitUntil(
        [&] {
          return apitest::ApiClient::code(api.call({{"do", "ping"}})) == 0;
        },
        10000));
    done(tunnel->controlPort());
    stop = true;
    loop.join();
  };
  auto binds = [](int controlPort, const std::string& key) {
    ScriptedAgent agent;
    return agent.connect(controlPort) &&
           agent.request({{"do", "bind"}, {"key", key}})["code"] == "0";
  };

  std::string key;
  run([&](int controlPort) {
    const std::string alice = api.signUp("alice");
    ASSERT_FALSE(alice.empty());
    const auto created = api.call(alice, {{"do", "create_room"},
                                          {"game_version_id", "1"},
                                          {"caption", "loops"},
                                          {"pwd", ""},
                                          {"tunnel_server_id", "1"},
                                          {"use_room_capacity_card", "false"}});
    ASSERT_EQ(0, apitest::ApiClient::code(created));
    const auto room = api.call(
        alice,
        {{"do", "query_room"}, {"room_id", created.get(u"room_id").toString().toStdString()}});
    const core::Any* record = room.find(u"room");
    ASSERT_TRUE(record && record->is<core::Dictionary<core::Any>>());
    key = record->as<core::Dictionary<core::Any>>().get(u"tunnel_key").toString().toStdString();
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(binds(controlPort, key));
  });
  ASSERT_FALSE(key.empty());
  run([&](int controlPort) { EXPECT_TRUE(binds(controlPort, key)); });
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace server
}  // namespace gt
