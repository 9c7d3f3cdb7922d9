// The demo game's pure parts: the join address, the line protocol (a nick or a chat line never
// splits a message), the command line with its environment hook, the announcement text and the
// grid's bounds.
#include <gtest/gtest.h>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoOptions.h"
#include "demo-game/DemoProtocol.h"
#include "demo-game/DemoWorld.h"
#include "demo-game/LanAnnouncer.h"

namespace {

TEST(DemoGameLogic, JoinAddresses) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:25501", true, "127.0.0.1", 25501},
      {"  example.org:1  ", true, "example.org", 1},
      {"localhost", true, "localhost", 25501},
      {"[::1]:4000", true, "::1", 4000},
      {"[::1]", true, "::1", 25501},
      {"::1", true, "::1", 25501},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host:12a", false, "", 0},
      {":25501", false, "", 0},
      {"", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x", false, "", 0},
      {"a b:1", false, "", 0},
  };
  for (const auto& row : cases) {
    QString host;
    quint16 port = 0;
    EXPECT_EQ(DemoGame::parseAddress(QString::fromUtf8(row.text), &host, &port), row.ok)
        << row.text;
    if (!row.ok) continue;
    EXPECT_EQ(host.toStdString(), row.host) << row.text;
    EXPECT_EQ(port, row.port) << row.text;
  }
}

TEST(DemoGameLogic, ProtocolFieldsNeverSplitAMessage) {
  const QByteArray line = DemoProtocol::encode(
      QStringLiteral("SAY"), {QStringLiteral("Bob\tSmith"), QStringLiteral("a\nb\r\nc 你好")});
  ASSERT_TRUE(line.endsWith('\n'));
  EXPECT_EQ(line.count('\n'), 1);
  DemoProtocol::Message message;
  ASSERT_TRUE(DemoProtocol::decode(line.left(line.size() - 1) + "\r", &message));
  EXPECT_EQ(message.word, QStringLiteral("SAY"));
  ASSERT_EQ(message.fields.size(), 2);
  EXPECT_EQ(message.fields[0], QStringLiteral("Bob Smith"));
  EXPECT_EQ(message.fields[1], QStringLiteral("a b  c 你好"));
  EXPECT_FALSE(DemoProtocol::decode("", &message));
  EXPECT_FALSE(DemoProtocol::decode("\r", &message));
  EXPECT_FALSE(DemoProtocol::decode("\tx", &message));

  EXPECT_EQ(DemoProtocol::number(QStringLiteral("15"), 15), 15);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("16"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("-1"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral(" 1"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("99999999999"), 65535), -1);
  EXPECT_EQ(DemoProtocol::number(QString(), 15), -1);
}

TEST(DemoGameLogic, CommandLine) {
  const struct {
    QStringList args;
    bool ok;
    const char* nick;
    bool headless;
    const char* commands;
  } cases[] = {
      {{}, true, "Player", false, ""},
      {{QStringLiteral("Steve")}, true, "Steve", false, ""},
      // The template passes the nick after --nick: a nick that looks like an option stays a nick.
      {{QStringLiteral("--nick"), QStringLiteral("--headless")}, true, "--headless", false, ""},
      {{QStringLiteral("--nick"), QStringLiteral("张三"), QStringLiteral("--headless"),
        QStringLiteral("--commands"), QStringLiteral("/tmp/c")},
       true,
       "张三",
       true,
       "/tmp/c"},
      {{QStringLiteral("--nick")}, false, "", false, ""},
      {{QStringLiteral("--events")}, false, "", false, ""},
      {{QStringLiteral("--fly")}, false, "", false, ""},
  };
  for (const auto& row : cases) {
    DemoOptions options;
    QString error;
    EXPECT_EQ(DemoOptions::parse(row.args, &options, &error), row.ok)
        << row.args.join(' ').toStdString();
    if (!row.ok) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(options.nick.toStdString(), row.nick);
    EXPECT_EQ(options.headless, row.headless);
    EXPECT_EQ(options.commandsFile.toStdString(), row.commands);
  }
  EXPECT_EQ(DemoOptions::fromEnvironment("  --headless\t--events  /tmp/e "),
            (QStringList{QStringLiteral("--headless"), QStringLiteral("--events"),
                         QStringLiteral("/tmp/e")}));
  EXPECT_TRUE(DemoOptions::fromEnvironment(QByteArray()).isEmpty());
}

TEST(DemoGameLogic, AnnouncementTextAndGrid) {
  EXPECT_EQ(
      LanAnnouncer::announcement(QStringLiteral("Steve - 演示世界"), 50123),
      QByteArray(
          "[MOTD]Steve - \xE6\xBC\x94\xE7\xA4\xBA\xE4\xB8\x96\xE7\x95\x8C[/MOTD][AD]50123[/AD]"));
  DemoWorld world;
  EXPECT_TRUE(world.place(DemoWorld::WIDTH - 1, DemoWorld::HEIGHT - 1, 3, QStringLiteral("a")));
  EXPECT_FALSE(world.place(DemoWorld::WIDTH, 0, 0, QStringLiteral("a")));
  EXPECT_FALSE(world.place(0, -1, 0, QStringLiteral("a")));
  EXPECT_FALSE(world.place(0, 0, DemoWorld::COLOURS, QStringLiteral("a")));
  // The last placement on a cell wins.
  EXPECT_TRUE(world.place(DemoWorld::WIDTH - 1, DemoWorld::HEIGHT - 1, 1, QStringLiteral("b")));
  ASSERT_EQ(world.blocks().size(), 1u);
  EXPECT_EQ(world.blocks()[0].block.colour, 1);
  EXPECT_EQ(world.blocks()[0].block.nick, QStringLiteral("b"));
}

}  // namespace
