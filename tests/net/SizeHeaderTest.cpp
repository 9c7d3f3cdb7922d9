#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/io/StreamBuffer.h"
#include "net/channel/SizeHeaderCapsulator.h"
#include "net/channel/SizeHeaderTcpSocketChannel.h"
#include "tests/net/NetTestUtil.h"

using gt::core::Binary;
using gt::core::StreamBuffer;
using gt::net::SizeHeaderCapsulator;
using gt::net::SizeHeaderTcpSocketChannel;
using gt::net::Socket;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketChannel;
using nettest::runFor;
using nettest::runUntil;

namespace {

const int TUNNEL_LIMIT = 10485760;

Binary frame(const std::string& payload) {
  Binary b = SizeHeaderCapsulator::header(static_cast<int>(payload.size()));
  b.append(payload.data(), static_cast<int>(payload.size()));
  return b;
}

Binary bytes(std::initializer_list<int> list) {
  Binary b;
  for (int v : list) b.append(static_cast<uint8_t>(v));
  return b;
}

// An unconnected framed channel: the receive path without a socket.
struct Collector {
  SizeHeaderTcpSocketChannel channel{nullptr, nullptr, TUNNEL_LIMIT, 10240};
  std::vector<std::string> packets;
  Collector() {
    channel.onPacket = [this](Binary& p) { packets.push_back(p.toStdString()); };
  }
};

}  // namespace

TEST(SizeHeaderCapsulator, ReadsWholeFramesOnly) {
  struct Case {
    const char* name;
    Binary input;
    bool ok;
    std::string payload;
    int leftAfter;
  } cases[] = {
      {"example frame", bytes({8, 0, 0, 0, 0x41, 0x42, 0x43, 0x44}), true, "ABCD", 0},
      {"empty payload", bytes({4, 0, 0, 0, 9}), true, "", 1},
      {"short header", bytes({8, 0, 0}), false, "", 3},
      {"incomplete payload", bytes({8, 0, 0, 0, 0x41}), false, "", 5},
      {"size below 4", bytes({3, 0, 0, 0, 1, 2, 3}), false, "", 7},
      {"size zero", bytes({0, 0, 0, 0}), false, "", 4},
      {"negative size", bytes({0xff, 0xff, 0xff, 0xff, 1}), false, "", 5},
      {"little-endian size", bytes({4, 1, 0, 0}).append(256, 'z'), true, std::string(256, 'z'),
       0},  // 0x104 = 260: 256 payload bytes
  };
  for (Case& c : cases) {
    StreamBuffer sb(1 << 20, 1024);
    ASSERT_TRUE(sb.write(c.input));
    SizeHeaderCapsulator cap(&sb);
    Binary out("previous");
    EXPECT_EQ(cap.read(&out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out.toStdString(), c.payload) << c.name;
    }
    EXPECT_EQ(sb.available(), c.leftAfter) << c.name;
  }
}

TEST(SizeHeaderCapsulator, WriteIsAllOrNothing) {
  StreamBuffer sb(12, 0);
  SizeHeaderCapsulator cap(&sb);
  ASSERT_TRUE(cap.write(Binary("ab")));
  EXPECT_EQ(sb.available(), 6);
  EXPECT_FALSE(cap.write(Binary("abc")));  // header fits, payload does not: header taken back
  EXPECT_EQ(sb.available(), 6);
  EXPECT_TRUE(cap.writeRaw(Binary("123456")));
  EXPECT_FALSE(cap.writeRaw(Binary("x")));
  Binary out;
  ASSERT_TRUE(cap.read(&out));
  EXPECT_EQ(out.toStdString(), "ab");
}

TEST(SizeHeaderReceivePath, FrameSplitAtEveryOffsetIsDeliveredOnce) {
  const std::vector<std::string> payloads = {"first", "", std::string(300, 'm'), "last"};
  Binary stream;
  for (const std::string& p : payloads) stream.append(frame(p));
  const std::vector<std::string> expected = {"first", std::string(300, 'm'), "last"};
  for (int cut = 0; cut <= stream.length(); ++cut) {
    Collector c;
    ASSERT_TRUE(c.channel.feed(stream.left(cut)));
    ASSERT_TRUE(c.channel.feed(stream.mid(cut, stream.length())));
    ASSERT_EQ(c.packets, expected) << "cut at " << cut;
    EXPECT_EQ(c.channel.bufferedBytes(), 0);
  }
  Collector byteByByte;
  for (int i = 0; i < stream.length(); ++i) {
    ASSERT_TRUE(byteByByte.channel.feed(stream.mid(i, 1)));
    // A frame appears exactly when its last byte arrives.
    if (i == 7) {
      EXPECT_TRUE(byteByByte.packets.empty());
    } else if (i == 8) {
      EXPECT_EQ(byteByByte.packets.size(), 1u);
    }
  }
  EXPECT_EQ(byteByByte.packets, expected);
}

TEST(SizeHeaderReceivePath, SeveralFramesInOneChunkInOrder) {
  Collector c;
  Binary chunk;
  for (int i = 0; i < 50; ++i) chunk.append(frame("p" + std::to_string(i)));
  chunk.append(bytes({9, 0, 0, 0, 'x'}));  // the start of one more
  ASSERT_TRUE(c.channel.feed(chunk));
  ASSERT_EQ(c.packets.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(c.packets[i], "p" + std::to_string(i));
  EXPECT_EQ(c.channel.bufferedBytes(), 5);
}

TEST(SizeHeaderReceivePath, SizeBelowFourOrAboveTheLimitBreaksTheStream) {
  // Such a frame can never be consumed: the stream ends at once instead of filling up to the
  // limit. Frames before it still come out.
  const struct {
    const char* name;
    Binary header;
  } cases[] = {
      {"zero", bytes({0, 0, 0, 0})},        {"one", bytes({1, 0, 0, 0})},
      {"two", bytes({2, 0, 0, 0})},         {"three", bytes({3, 0, 0, 0})},
      {"negative", bytes({0, 0, 0, 0x80})}, {"over the limit", SizeHeaderCapsulator::header(61)},
  };
  for (const auto& c : cases) {
    SizeHeaderTcpSocketChannel channel(nullptr, nullptr, 64, 16);
    std::vector<std::string> packets;
    channel.onPacket = [&](Binary& p) { packets.push_back(p.toStdString()); };
    Binary stream = frame("before");
    stream.append(c.header);
    // Split inside the bad header, and straight after a partial frame, so that both the
    // in-place path and the buffered one meet it.
    EXPECT_TRUE(channel.feed(stream.left(stream.length() - 2))) << c.name;
    EXPECT_FALSE(channel.feed(stream.right(2))) << c.name;
    EXPECT_EQ(channel.bufferedBytes(), 0) << c.name;
    EXPECT_EQ(packets, std::vector<std::string>{"before"}) << c.name;
  }
}

TEST(SizeHeaderReceivePath, FramesStraddlingEveryReadKeepTheBufferSmall) {
  // Reads of 1500 bytes against frames of 1000: every read ends inside a frame, so the buffer
  // never drains completely. It must still stay within a frame or two, not grow to the limit.
  SizeHeaderTcpSocketChannel channel(nullptr, nullptr, TUNNEL_LIMIT, 10240);
  int packets = 0;
  channel.onPacket = [&](Binary& p) {
    if (p.length() == 996) ++packets;
  };
  Binary stream;
  for (int i = 0; i < 4000; ++i) stream.append(frame(std::string(996, 'f')));
  int maxCapacity = 0;
  for (int pos = 0; pos < stream.length(); pos += 1500) {
    ASSERT_TRUE(channel.feed(stream.mid(pos, 1500)));
    maxCapacity = std::max(maxCapacity, channel.bufferCapacity());
  }
  EXPECT_EQ(packets, 4000);
  EXPECT_EQ(channel.bufferedBytes(), 0);
  EXPECT_LE(maxCapacity, 4 * 1500);
}

namespace {

// A framed channel on one end of a loopback pair, the raw peer on the other.
struct FramedFixture : ::testing::Test {
  SocketEventSelector selector{10};
  Socket peer;
  std::unique_ptr<SizeHeaderTcpSocketChannel> channel;
  std::vector<std::string> packets;
  int closed = 0;

  void SetUp() override {
    Socket mine;
    ASSERT_TRUE(nettest::tcpPair(&mine, &peer));
    channel.reset(new SizeHeaderTcpSocketChannel(&mine, &selector, TUNNEL_LIMIT, 10240));
    channel->onPacket = [this](Binary& p) { packets.push_back(p.toStdString()); };
    channel->onClosed = [this] { ++closed; };
    peer.setNoDelay(true);
  }
};

}  // namespace

TEST_F(FramedFixture, SegmentsSplitInsideTheHeaderArriveAsOnePacket) {
  Binary f = frame("segmented payload");
  // Header split 1+3, payload in pieces, each its own segment.
  int cuts[] = {0, 1, 4, 9, f.length()};
  for (int i = 0; i + 1 < 5; ++i) {
    ASSERT_EQ(peer.send(f, cuts[i], cuts[i + 1] - cuts[i]), cuts[i + 1] - cuts[i]);
    runFor(selector, 20);
    if (i + 2 < 5) {
      EXPECT_TRUE(packets.empty()) << "after piece " << i;
    }
  }
  ASSERT_TRUE(runUntil(selector, [&] { return !packets.empty(); }));
  runFor(selector, 20);
  EXPECT_EQ(packets, std::vector<std::string>{"segmented payload"});
  EXPECT_EQ(channel->receiveAllowance(), SizeHeaderTcpSocketChannel::RECEIVE_WINDOW);
}

TEST_F(FramedFixture, PacketsRoundTripBetweenFramedChannels) {
  Socket mine = std::move(peer);
  SizeHeaderTcpSocketChannel other(&mine, &selector, TUNNEL_LIMIT, 10240);
  std::vector<std::string> back;
  other.onPacket = [&](Binary& p) {
    back.push_back(p.toStdString());
    other.sendPacket(p);  // echo
  };
  std::string big(300000, 'b');
  ASSERT_TRUE(channel->sendPacket(Binary("one")));
  ASSERT_TRUE(channel->sendPacket(Binary()));  // an empty frame is consumed silently
  ASSERT_TRUE(channel->sendPacket(Binary::fromStdString(big)));
  ASSERT_TRUE(channel->sendPacket(Binary("three")));
  ASSERT_TRUE(runUntil(selector, [&] { return packets.size() >= 3; }));
  EXPECT_EQ(back, (std::vector<std::string>{"one", big, "three"}));
  EXPECT_EQ(packets, back);
}

TEST_F(FramedFixture, OversizeFrameResetsTheConnection) {
  // A size of limit + 1 can never complete: the channel resets the connection as soon as it
  // reads the header, without buffering up to the limit first.
  Binary header = SizeHeaderCapsulator::header(TUNNEL_LIMIT + 1 - 4);
  ASSERT_EQ(peer.send(header, 0, 4), 4);
  ASSERT_TRUE(peer.setBlocking(false));
  Binary block(65536, 'o');
  int peerError = 0;
  ASSERT_TRUE(runUntil(
      selector,
      [&] {
        for (int i = 0; i < 16; ++i) {
          if (peer.send(block, 0, block.length()) < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) peerError = errno;
            break;
          }
        }
        return closed > 0;
      },
      30000));
  EXPECT_TRUE(packets.empty());
  EXPECT_FALSE(channel->isValid());
  // The peer sees a reset, not an orderly end (its sends may have met it already).
  Binary in(65536, 0);
  ASSERT_TRUE(runUntil(selector, [&] {
    if (peerError != 0) return true;
    int n = peer.receive(&in, 0, in.length());
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) peerError = errno;
    if (n == 0) peerError = -1;
    return peerError != 0;
  }));
  EXPECT_TRUE(peerError == ECONNRESET || peerError == EPIPE) << peerError;
}

TEST_F(FramedFixture, SizeBelowFourResetsTheConnection) {
  ASSERT_EQ(peer.send(frame("first"), 0, 9), 9);
  Binary bad = bytes({3, 0, 0, 0});
  ASSERT_EQ(peer.send(bad, 0, 4), 4);
  ASSERT_TRUE(runUntil(selector, [&] { return closed > 0; }));
  EXPECT_EQ(packets, std::vector<std::string>{"first"});
  EXPECT_FALSE(channel->isValid());
}

TEST_F(FramedFixture, SendPacketNeedsAnOpenChannel) {
  channel->closeAfterSend();
  EXPECT_FALSE(channel->sendPacket(Binary("x")));
  EXPECT_EQ(channel->unsentBytes(), 0);
  SizeHeaderTcpSocketChannel unconnected(nullptr, nullptr, 100, 10);
  EXPECT_FALSE(unconnected.sendPacket(Binary("x")));
}
