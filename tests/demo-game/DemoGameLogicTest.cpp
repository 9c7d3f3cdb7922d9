// The demo game's pure parts: the join address, the line protocol (a nick or a chat line never
// splits a message), the command line with its environment hook, the announcement text, the
// parsing of heard announcements (good and malformed), the LAN list's refresh and expiry, and
// the grid's bounds.
#include <gtest/gtest.h>

#include "demo-game/DemoGame.h"
#include "demo-game/DemoOptions.h"
#include "demo-game/DemoProtocol.h"
#include "demo-game/DemoWorld.h"
#include "demo-game/LanAnnouncer.h"
#include "demo-game/LanWorldList.h"

namespace {

// Each row gives an input, whether parseAddress must accept it and, if so, the host and port; the
// rows expect spaces around the text trimmed, 25501 when no port is given, brackets stripped from
// an IPv6 host, a bare "::1" taken as a host without port, and refusal of port 0 or 65536, an
// empty or non-numeric port, an empty host, an unclosed bracket, text after the bracket and a
// space in the host.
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
    // Host and port are compared only for accepted rows; nothing is promised about them after a
    // refusal.
    if (!row.ok) continue;
    EXPECT_EQ(host.toStdString(), row.host) << row.text;
    EXPECT_EQ(port, row.port) << row.text;
  }
}

TEST(DemoGameLogic, ProtocolFieldsNeverSplitAMessage) {
  const QByteArray line = DemoProtocol::encode(
      QStringLiteral("SAY"), {QStringLiteral("Bob\tSmith"), QStringLiteral("a\nb\r\nc 你好")});
  // Exactly one newline, at the end, so tabs, LF and CRLF inside fields can neither start a new
  // message nor shift the field count.
  ASSERT_TRUE(line.endsWith('\n'));
  EXPECT_EQ(line.count('\n'), 1);
  DemoProtocol::Message message;
  // The final newline is swapped for a CR to show a CR-terminated line still decodes; the expected
  // fields show each tab, CR and LF inside a field turned into a space, so "a\nb\r\nc" comes back
  // as "a b  c", with two spaces from the CR LF pair.
  ASSERT_TRUE(DemoProtocol::decode(line.left(line.size() - 1) + "\r", &message));
  EXPECT_EQ(message.word, QStringLiteral("SAY"));
  ASSERT_EQ(message.fields.size(), 2);
  EXPECT_EQ(message.fields[0], QStringLiteral("Bob Smith"));
  EXPECT_EQ(message.fields[1], QStringLiteral("a b  c 你好"));
  // An empty line, a lone CR and a line whose command word is empty before the tab are each
  // refused.
  EXPECT_FALSE(DemoProtocol::decode("", &message));
  EXPECT_FALSE(DemoProtocol::decode("\r", &message));
  EXPECT_FALSE(DemoProtocol::decode("\tx", &message));

  // With limit 15, "15" is accepted, so the limit is inclusive; a value above it, a sign, a
  // leading space, an empty string and a value too large for 32 bits such as 99999999999 all give
  // -1.
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("15"), 15), 15);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("16"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("-1"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral(" 1"), 15), -1);
  EXPECT_EQ(DemoProtocol::number(QStringLiteral("99999999999"), 65535), -1);
  EXPECT_EQ(DemoProtocol::number(QString(), 15), -1);
}

// Rows pin the defaults (nick "Player", not headless, no commands file), a lone argument taken as
// the nick, and refusal of --nick or --events without a value and of an unknown option.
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
    // A refused command line must also leave a non-empty error; the options are not compared then.
    if (!row.ok) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(options.nick.toStdString(), row.nick);
    EXPECT_EQ(options.headless, row.headless);
    EXPECT_EQ(options.commandsFile.toStdString(), row.commands);
  }
  // The variable's text is split on runs of spaces and tabs, with leading and trailing blanks
  // dropped; an empty value gives no arguments rather than one empty argument.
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
  // The corner cell WIDTH-1, HEIGHT-1 is accepted, while x equal to WIDTH, y of -1 and colour
  // equal to COLOURS are each refused, so all three ranges start at 0 and exclude their upper
  // constant.
  EXPECT_TRUE(world.place(DemoWorld::WIDTH - 1, DemoWorld::HEIGHT - 1, 3, QStringLiteral("a")));
  EXPECT_FALSE(world.place(DemoWorld::WIDTH, 0, 0, QStringLiteral("a")));
  EXPECT_FALSE(world.place(0, -1, 0, QStringLiteral("a")));
  EXPECT_FALSE(world.place(0, 0, DemoWorld::COLOURS, QStringLiteral("a")));
  // The last placement on a cell wins.
  EXPECT_TRUE(world.place(DemoWorld::WIDTH - 1, DemoWorld::HEIGHT - 1, 1, QStringLiteral("b")));
  // Two placements on one cell leave a single record with the second colour and nick, so blocks()
  // holds one entry per cell.
  ASSERT_EQ(world.blocks().size(), 1u);
  EXPECT_EQ(world.blocks()[0].block.colour, 1);
  EXPECT_EQ(world.blocks()[0].block.nick, QStringLiteral("b"));
}

TEST(DemoGameLogic, LanAnnouncementsParse) {
  // Exactly MAX_DATAGRAM_BYTES long, so once wrapped in tags the "too long" datagram is over the
  // limit.
  const QByteArray huge(LanWorldList::MAX_DATAGRAM_BYTES, 'x');
  // Rows expect text outside the tags ignored, the name to end at the first closing MOTD tag, each
  // section sign dropped with the character after it (a trailing lone one too) and a tab turned
  // into a space, a 200-character name cut to 64, and the port to follow the closing MOTD tag as
  // plain digits between 1 and 65535, with seven digits refused even when leading zeros keep the
  // value small.
  const struct {
    const char* name;
    QByteArray datagram;
    bool ok;
    const char* world;
    int port;
  } cases[] = {
      {"the game's form", "[MOTD]Alice - 演示世界[/MOTD][AD]50123[/AD]", true, "Alice - 演示世界",
       50123},
      {"text around the fields", "x[MOTD]a[/MOTD]y[AD]1[/AD]z", true, "a", 1},
      {"colour codes and control characters", "[MOTD]§c红\t§l色§[/MOTD][AD]2[/AD]", true, "红 色",
       2},
      {"empty name", "[MOTD][/MOTD][AD]65535[/AD]", true, "", 65535},
      {"nested opening tag stays in the name", "[MOTD]a[MOTD]b[/MOTD][AD]3[/AD]", true, "a[MOTD]b",
       3},
      {"brackets in the name", "[MOTD][[x]][/MOTD][AD]4[/AD]", true, "[[x]]", 4},
      {"a long name is cut", "[MOTD]" + QByteArray(200, 'n') + "[/MOTD][AD]5[/AD]", true,
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 5},
      {"no MOTD", "[AD]25565[/AD]", false, "", 0},
      {"MOTD never closed", "[MOTD]a[AD]25565[/AD]", false, "", 0},
      {"no AD", "[MOTD]a[/MOTD]", false, "", 0},
      {"AD never closed", "[MOTD]a[/MOTD][AD]25565", false, "", 0},
      {"AD before the name", "[AD]25565[/AD][MOTD]a[/MOTD]", false, "", 0},
      {"AD inside the name", "[MOTD]a[AD]7[/AD][/MOTD]", false, "", 0},
      {"port 0", "[MOTD]a[/MOTD][AD]0[/AD]", false, "", 0},
      {"port too big", "[MOTD]a[/MOTD][AD]65536[/AD]", false, "", 0},
      {"port with a sign", "[MOTD]a[/MOTD][AD]+80[/AD]", false, "", 0},
      {"port with spaces", "[MOTD]a[/MOTD][AD] 80[/AD]", false, "", 0},
      {"port with many digits", "[MOTD]a[/MOTD][AD]0000080[/AD]", false, "", 0},
      {"empty port", "[MOTD]a[/MOTD][AD][/AD]", false, "", 0},
      {"nested AD", "[MOTD]a[/MOTD][AD][AD]80[/AD][/AD]", false, "", 0},
      {"too long", "[MOTD]" + huge + "[/MOTD][AD]80[/AD]", false, "", 0},
      {"empty", "", false, "", 0},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags each failure with the row name; ASSERT_EQ stops at the first row accepted
    // or refused wrongly, so no fields are read from a wrong result.
    SCOPED_TRACE(c.name);
    LanWorldList::Announcement announcement;
    ASSERT_EQ(LanWorldList::parse(c.datagram, &announcement), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(announcement.name, QString::fromUtf8(c.world));
    EXPECT_EQ(announcement.port, c.port);
  }
}

TEST(DemoGameLogic, LanWorldsRefreshAndExpire) {
  LanWorldList list;
  const QString host = QStringLiteral("127.0.0.1");
  // Times are passed in milliseconds, so the test sets the clock; heard returns true only when the
  // visible list changes.
  EXPECT_TRUE(list.heard("[MOTD]A[/MOTD][AD]1000[/AD]", host, 0));
  EXPECT_TRUE(list.heard("[MOTD]B[/MOTD][AD]2000[/AD]", host, 100));
  // The same world again: refreshed, not added; a new name shows.
  EXPECT_FALSE(list.heard("[MOTD]A[/MOTD][AD]1000[/AD]", host, 3000));
  EXPECT_TRUE(list.heard("[MOTD]A2[/MOTD][AD]1000[/AD]", host, 3000));
  // Another sender with the same port is another world; garbage and an empty sender are not.
  EXPECT_TRUE(list.heard("[MOTD]C[/MOTD][AD]1000[/AD]", QStringLiteral("127.0.0.2"), 3000));
  EXPECT_FALSE(list.heard("[MOTD]D[/MOTD]", host, 3000));
  EXPECT_FALSE(list.heard("[MOTD]D[/MOTD][AD]3000[/AD]", QString(), 3000));
  // Worlds keep the order they were first heard in: A (now named A2), then B, then C.
  ASSERT_EQ(list.worlds().size(), 3);
  EXPECT_EQ(list.worlds()[0].name, QStringLiteral("A2"));
  EXPECT_EQ(list.worlds()[0].address(), QStringLiteral("127.0.0.1:1000"));
  EXPECT_EQ(list.worlds()[2].address(), QStringLiteral("127.0.0.2:1000"));
  // B was last heard at 100: gone after EXPIRY_MS of silence, the others stay.
  EXPECT_FALSE(list.expire(100 + LanWorldList::EXPIRY_MS));
  EXPECT_TRUE(list.expire(101 + LanWorldList::EXPIRY_MS));
  ASSERT_EQ(list.worlds().size(), 2);
  EXPECT_EQ(list.worlds()[1].name, QStringLiteral("C"));
  // A flood of worlds keeps the list bounded, the newest kept.
  for (int port = 1; port <= 100; ++port) {
    list.heard("[MOTD]f[/MOTD][AD]" + QByteArray::number(port) + "[/AD]", host, 4000);
  }
  // With the list at MAX_WORLDS and port 100 last, the latest arrivals were not refused once the
  // bound was reached.
  EXPECT_EQ(list.worlds().size(), LanWorldList::MAX_WORLDS);
  EXPECT_EQ(list.worlds().back().port, 100);
}

}  // namespace
