// The tunnel server as a host agent sees it: vantorel-server runs as a child process and a
// scripted agent speaks the protocol to it, while plain sockets play the remote players.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/server/E2eSupport.h"
#include "tests/server/ScriptedAgent.h"

namespace e2e {
namespace {

// Each test starts the server as a child process with a control port and two rooms: alpha on a TCP
// port and beta on a UDP port marked by the "/udp" suffix. All three ports are picked free
// beforehand.
class TunnelServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_controlPort = freeTcpPort();
    m_tcpPort = freeTcpPort();
    m_udpPort = freeUdpPort();
    ASSERT_TRUE(
        m_server.start(programPath("vantorel-server"),
                       {"--address", "127.0.0.1", "--tunnel-port", std::to_string(m_controlPort),
                        "--room", "alpha=" + std::to_string(m_tcpPort), "--room",
                        "beta=" + std::to_string(m_udpPort) + "/udp"}));
    // No test connects until the server prints "running", so its ports are listening by then; on
    // failure its output is shown.
    ASSERT_TRUE(m_server.waitForOutput("running", 10000)) << m_server.output();
  }

  // The server must exit with status 0 within 10 s of SIGTERM.
  void TearDown() override {
    // A clean exit also proves no sanitizer finding ended the server.
    EXPECT_EQ(0, m_server.stop(SIGTERM, 10000)) << m_server.output();
  }

  void bindAgent(ScriptedAgent* agent, const std::string& key) {
    ASSERT_TRUE(agent->connect(m_controlPort));
    Fields response = agent->request({{"do", "bind"}, {"key", key}});
    ASSERT_EQ("0", response["code"]);
  }

  // A remote player connects to the TCP room; the agent sees "channel_connect".
  int connectRemote(ScriptedAgent* agent, std::string* cid) {
    // Returns -1 if the connection fails or if no channel_connect reaches the agent within 5 s;
    // *cid is set only on success.
    int fd = connectTcp(m_tcpPort, 5000);
    Fields connect;
    if (fd < 0 || !agent->receiveCommand("channel_connect", &connect, 5000)) return -1;
    *cid = connect["cid"];
    return fd;
  }

  // Accepts the channel and lets the server send `grant` bytes.
  void accept(ScriptedAgent* agent, const std::string& cid, int grant) {
    // Acknowledging the channel makes the server grant the agent a 131072-byte send window, which
    // is checked here. The agent's own grant then lets the server forward that many bytes from the
    // remote; a grant of 0 sends none.
    ASSERT_TRUE(agent->send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "true"}}));
    Fields recv;
    ASSERT_TRUE(agent->receiveCommand("channel_recv", &recv, 5000));
    EXPECT_EQ(cid, recv["cid"]);
    EXPECT_EQ("131072", recv["length"]);
    if (grant > 0) {
      ASSERT_TRUE(
          agent->send({{"do", "channel_recv"}, {"cid", cid}, {"length", std::to_string(grant)}}));
    }
  }

  Child m_server;
  int m_controlPort = 0;
  int m_tcpPort = 0;
  int m_udpPort = 0;
};

// All cases share one connection and run in order, so "ping before bind" runs unbound and "unbind"
// follows the successful bind.
TEST_F(TunnelServerTest, RequestsAreAnswered) {
  ScriptedAgent agent;
  ASSERT_TRUE(agent.connect(m_controlPort));
  struct Case {
    const char* name;
    Fields request;
    bool success;
  } cases[] = {
      {"unknown key", {{"do", "bind"}, {"key", "nobody"}}, false},
      {"ping before bind", {{"do", "ping"}}, true},
      {"unknown command", {{"do", "frobnicate"}}, false},
      {"known key", {{"do", "bind"}, {"key", "alpha"}}, true},
      {"ping", {{"do", "ping"}}, true},
      {"unbind", {{"do", "unbind"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields response = agent.request(c.request);
    // Every answer carries exactly one code: "0" for success, otherwise a non-empty msg.
    ASSERT_EQ(1u, response.count("code"));
    if (c.success) {
      EXPECT_EQ("0", response["code"]);
    } else {
      EXPECT_NE("0", response["code"]);
      EXPECT_FALSE(response["msg"].empty());
    }
    if (c.request.at("do") == "bind" && c.success) {
      EXPECT_EQ("0", response["sleep"]);
    }
  }
}

TEST_F(TunnelServerTest, RemoteDataWaitsForAckAndGrants) {
  ScriptedAgent agent;
  bindAgent(&agent, "alpha");
  std::string cid;
  int remote = connectRemote(&agent, &cid);
  ASSERT_GE(remote, 0);
  EXPECT_FALSE(cid.empty());
  ASSERT_TRUE(sendAll(remote, "hello", 5, 5000));
  // Nothing is read from the remote before the agent accepted the channel.
  Fields message;
  // The 400 ms receive must time out, since "hello" stays unread in the remote's socket.
  EXPECT_FALSE(agent.receive(&message, 400)) << message["do"];

  // With a grant of 3, only "hel" of "hello" is forwarded; the later grant of 100 releases the
  // remaining "lo".
  accept(&agent, cid, 3);
  ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
  EXPECT_EQ("hel", message["buffer"]);
  EXPECT_FALSE(agent.receive(&message, 400)) << "sent beyond the grant: " << message["buffer"];
  ASSERT_TRUE(agent.send({{"do", "channel_recv"}, {"cid", cid}, {"length", "100"}}));
  ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
  EXPECT_EQ("lo", message["buffer"]);

  // Agent to remote: 8191 written bytes are not acknowledged yet, the 8192nd is.
  std::string first = randomBytes(8191, 1);
  ASSERT_TRUE(agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", first}}));
  std::string got(8191, '\0');
  ASSERT_TRUE(recvExactly(remote, &got[0], got.size(), 5000));
  EXPECT_EQ(first, got);
  EXPECT_FALSE(agent.receive(&message, 400)) << message["do"] << " " << message["length"];
  ASSERT_TRUE(agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", "x"}}));
  ASSERT_TRUE(agent.receiveCommand("channel_recv", &message, 5000));
  EXPECT_EQ("8192", message["length"]);

  // The remote ends: the agent hears "channel_shutdown".
  ASSERT_TRUE(recvExactly(remote, &got[0], 1, 5000));
  // The trailing "x" was read first, so closing leaves no unread data and the remote ends in order
  // rather than with a reset.
  close(remote);
  ASSERT_TRUE(agent.receiveCommand("channel_shutdown", &message, 5000));
  EXPECT_EQ(cid, message["cid"]);
}

// Both cases use one bound agent. The grant of 0 keeps remote data out of the way, and the ending
// command follows 100000 bytes of output at once.
TEST_F(TunnelServerTest, AgentEndsTheChannel) {
  struct Case {
    const char* name;
    const char* command;
    bool deliversPending;
  } cases[] = {
      {"shutdown writes pending output first", "channel_shutdown", true},
      {"disconnect closes at once", "channel_disconnect", false},
  };
  ScriptedAgent agent;
  bindAgent(&agent, "alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cid;
    int remote = connectRemote(&agent, &cid);
    ASSERT_GE(remote, 0);
    accept(&agent, cid, 0);
    std::string data = randomBytes(100000, 7);
    ASSERT_TRUE(agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", data}}));
    ASSERT_TRUE(agent.send({{"do", c.command}, {"cid", cid}}));
    std::string got;
    // With channel_shutdown, all 100000 bytes must arrive before the end. With channel_disconnect,
    // only the end is required, and it may come after the 10 s read gives up.
    bool ended = recvToEnd(remote, &got, 10000);
    if (c.deliversPending) {
      EXPECT_TRUE(ended);
      EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
      // The agent only finished sending: the remote's answer and then its end still reach it.
      ASSERT_TRUE(agent.send({{"do", "channel_recv"}, {"cid", cid}, {"length", "100"}}));
      ASSERT_TRUE(sendAll(remote, "reply", 5, 5000));
      shutdown(remote, SHUT_WR);
      Fields message;
      ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
      EXPECT_EQ("reply", message["buffer"]);
      ASSERT_TRUE(agent.receiveCommand("channel_shutdown", &message, 5000));
      EXPECT_EQ(cid, message["cid"]);
    } else {
      EXPECT_TRUE(ended || waitForEnd(remote, 5000));
    }
    close(remote);
  }
  // Nothing more comes from the channels the agent ended (acknowledgements of bytes written
  // before its notice arrived may still come).
  ASSERT_TRUE(agent.send({{"do", "ping"}}));
  Fields message;
  while (agent.receive(&message, 5000) && message.count("code") == 0) {
    EXPECT_EQ("channel_recv", message["do"]);
  }
  // The loop must have ended on the ping's answer, not on a 5 s timeout.
  EXPECT_EQ(1u, message.count("code"));
}

TEST_F(TunnelServerTest, RefusedAndOverrunChannelsAreClosed) {
  ScriptedAgent agent;
  bindAgent(&agent, "alpha");
  std::string cid;
  int remote = connectRemote(&agent, &cid);
  ASSERT_GE(remote, 0);
  // Answering connected false makes the server close the remote.
  ASSERT_TRUE(agent.send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "false"}}));
  EXPECT_TRUE(waitForEnd(remote, 5000));
  close(remote);

  // An agent that sends more than it was granted loses the channel, not the server's memory.
  remote = connectRemote(&agent, &cid);
  ASSERT_GE(remote, 0);
  accept(&agent, cid, 0);
  // 131073 bytes is one more than the 131072-byte window granted in accept, and the remote granted
  // nothing more.
  ASSERT_TRUE(
      agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", randomBytes(131073, 3)}}));
  Fields message;
  ASSERT_TRUE(agent.receiveCommand("channel_disconnect", &message, 5000));
  EXPECT_EQ(cid, message["cid"]);
  EXPECT_TRUE(waitForEnd(remote, 5000));
  close(remote);
}

TEST_F(TunnelServerTest, AgentThatStopsReadingKeepsServerMemoryBounded) {
  ScriptedAgent agent;
  bindAgent(&agent, "alpha");
  std::string cid;
  int remote = connectRemote(&agent, &cid);
  ASSERT_GE(remote, 0);
  // A huge grant, then the agent reads nothing more while the remote offers data.
  accept(&agent, cid, 1 << 30);
  long baseline = m_server.residentKiB();
  const std::string chunk = randomBytes(1 << 20, 13);
  long long offered = 0;
  // Offers up to 64 chunks of 1 MiB, each with a 300 ms send timeout; the loop stops at the first
  // chunk that cannot be written, once the server stops reading and the socket buffers fill.
  for (int i = 0; i < 64 && sendAll(remote, chunk.data(), chunk.size(), 300); ++i) {
    offered += static_cast<long long>(chunk.size());
  }
  long grown = m_server.residentKiB() - baseline;
  // Accepting less than 48 MiB in total, with resident memory up by less than 16 MiB (16 * 1024
  // KiB), shows that the server stopped reading.
  EXPECT_LT(offered, 48LL << 20) << "the server read without bound";
  EXPECT_LT(grown, 16 * 1024) << "resident memory grew by " << grown << " KiB";
  // Once the agent reads again, the data flows in order.
  Fields message;
  // The first forwarded bytes must be the start of the first chunk, so nothing was dropped or
  // reordered while the agent was not reading.
  ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
  EXPECT_EQ(chunk.substr(0, message["buffer"].size()), message["buffer"]);
  close(remote);
}

TEST_F(TunnelServerTest, NewBindTakesTheRoomOver) {
  ScriptedAgent stale;
  bindAgent(&stale, "alpha");
  std::string cid;
  int remote = connectRemote(&stale, &cid);
  ASSERT_GE(remote, 0);

  // A second bind with the same key on another connection replaces the first agent.
  ScriptedAgent fresh;
  bindAgent(&fresh, "alpha");
  // The old agent's connection and its remote connections are closed.
  EXPECT_TRUE(waitForEnd(stale.fd(), 5000));
  EXPECT_TRUE(waitForEnd(remote, 5000));
  close(remote);
  // New players reach the new agent.
  remote = connectRemote(&fresh, &cid);
  EXPECT_GE(remote, 0);
  if (remote >= 0) close(remote);
}

TEST_F(TunnelServerTest, UnboundRoomRefusesPlayers) {
  struct Case {
    const char* name;
    bool byUnbind;  // else the agent disconnects
  } cases[] = {{"unbind", true}, {"agent disconnect", false}};
  // Each case binds a fresh agent and ends the binding differently: by an unbind request, or by
  // closing the agent's connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent;
    bindAgent(&agent, "alpha");
    std::string cid;
    int remote = connectRemote(&agent, &cid);
    ASSERT_GE(remote, 0);
    if (c.byUnbind) {
      EXPECT_EQ("0", agent.request({{"do", "unbind"}})["code"]);
    } else {
      agent.close();
    }
    EXPECT_TRUE(waitForEnd(remote, 5000));
    close(remote);
    // A new player is let in by the kernel but dropped at once, and no agent hears of it.
    int late = connectTcp(m_tcpPort, 5000);
    // If the connection is refused instead, the case still passes; a connection that is accepted
    // must be ended.
    if (late >= 0) {
      EXPECT_TRUE(waitForEnd(late, 5000));
      close(late);
    }
    // Only an agent that unbound still has a connection on which to check that no channel_connect
    // arrives.
    if (c.byUnbind) {
      Fields message;
      EXPECT_FALSE(agent.receiveCommand("channel_connect", &message, 500));
    }
  }
}

TEST_F(TunnelServerTest, MalformedInputNeverStopsTheServer) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage payload", std::string("\x0c\x00\x00\x00", 4) + "\xDA\xDA\x00\x00zz\xff\xff"},
      {"record length past the end", std::string("\x14\x00\x00\x00\xDA\xDA\x00\x00"
                                                 "do\x00\xff\xff\xff\x7f"
                                                 "bind",
                                                 20)},
      {"size below the header", std::string("\x02\x00\x00\x00junkjunk", 12)},
      {"huge frame", std::string("\xff\xff\xff\x7f", 4) + randomBytes(70000, 9)},
      {"random bytes", randomBytes(5000, 11)},
  };
  // Each case uses its own connection, followed by two commands with invalid values. Only a
  // separate new connection is checked: its ping must still be answered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent bad;
    ASSERT_TRUE(bad.connect(m_controlPort));
    // The result is ignored because the server may already have closed the connection.
    bad.sendRaw(c.bytes);
    // Commands with missing or wrong values are ignored as well.
    bad.send({{"do", "channel_send"}, {"cid", "not a number"}});
    bad.send({{"do", "channel_recv"}, {"cid", "99999999999999999999"}, {"length", "-5"}});
    ScriptedAgent good;
    ASSERT_TRUE(good.connect(m_controlPort));
    EXPECT_EQ("0", good.request({{"do", "ping"}})["code"]);
  }
}

TEST_F(TunnelServerTest, TruncatedCommandIsDroppedNotActedUpon) {
  ScriptedAgent agent;
  bindAgent(&agent, "alpha");
  // "unbind" followed by a record that breaks off: acted upon, it would unbind the room.
  std::string payload = std::string("\xDA\xDA\x00\x00", 4) + "do" +
                        std::string("\x00\x06\x00\x00\x00", 5) + "unbind" +
                        std::string("\xDA\xDA\x00", 3);
  // The length counts its own 4-byte header: the payload is 4 + 2 + 5 + 6 + 3 = 20 bytes, so size
  // is 24, written in host byte order.
  const uint32_t size = static_cast<uint32_t>(payload.size() + 4);
  agent.sendRaw(std::string(reinterpret_cast<const char*>(&size), 4) + payload);
  EXPECT_EQ("0", agent.request({{"do", "ping"}})["code"]);
  // Still bound: a remote player reaches the agent.
  std::string cid;
  int fd = connectRemote(&agent, &cid);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  // The server must also report the dropped command in its output.
  EXPECT_NE(std::string::npos, m_server.output().find("malformed message")) << m_server.output();
}

TEST_F(TunnelServerTest, UdpRoomRelaysEachPeerUnderItsOwnId) {
  ScriptedAgent agent;
  bindAgent(&agent, "beta");
  int peers[2];
  int peerPorts[2];
  for (int i = 0; i < 2; ++i) {
    peers[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each peer binds loopback port 0 so its port is known for checking orig_addr; the 5 s receive
    // timeout keeps recv from hanging.
    ASSERT_EQ(0, bind(peers[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    socklen_t len = sizeof(addr);
    getsockname(peers[i], reinterpret_cast<sockaddr*>(&addr), &len);
    peerPorts[i] = ntohs(addr.sin_port);
    timeval tv = {5, 0};
    setsockopt(peers[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  sockaddr_in room = {};
  room.sin_family = AF_INET;
  room.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  room.sin_port = htons(static_cast<uint16_t>(m_udpPort));
  std::string cids[2];
  // Round 0 records each peer's cid, and round 1 checks that the same cid comes back; the two
  // peers must get different ids.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      std::string text = "peer" + std::to_string(i) + "-" + std::to_string(round);
      sendto(peers[i], text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&room),
             sizeof(room));
      Fields message;
      ASSERT_TRUE(agent.receiveCommand("channel_send", &message, 5000));
      EXPECT_EQ(text, message["buffer"]);
      EXPECT_EQ("127.0.0.1:" + std::to_string(peerPorts[i]), message["orig_addr"]);
      if (round == 0) cids[i] = message["cid"];
      EXPECT_EQ(cids[i], message["cid"]) << "a peer keeps its id";
    }
  }
  EXPECT_NE(cids[0], cids[1]);
  for (int i = 0; i < 2; ++i) {
    std::string text = "answer" + std::to_string(i);
    // The reply is routed by cid and to_addr, and each peer must receive exactly its own text.
    ASSERT_TRUE(agent.send({{"do", "channel_send"},
                            {"cid", cids[i]},
                            {"buffer", text},
                            {"to_addr", "127.0.0.1:" + std::to_string(peerPorts[i])}}));
    char buffer[100];
    ssize_t n = recv(peers[i], buffer, sizeof(buffer), 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(text, std::string(buffer, static_cast<size_t>(n)));
  }
  for (int fd : peers) close(fd);
}

}  // namespace
}  // namespace e2e
