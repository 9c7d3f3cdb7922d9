// The launch template rules, and a fake game started through a real "launcher.template" with a
// fake java script: arguments, working directory, LAN port over IPv4 and IPv6, port changes,
// closing the world and stopping the game.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/lang/Process.h"
#include "core/lang/Strings.h"
#include "tests/webtask/game/GameTestFiles.h"
#include "webtask/game/CommandLineQuote.h"
#include "webtask/game/McLauncher.h"

using gametest::readFile;
using gametest::ScratchDir;
using gametest::writeFile;
using gt::core::String;
using webtask::McLauncher;

namespace {

String u8(const std::string& text) {
  return String::fromUtf8(text);
}

TEST(McLauncherTemplateTest, ReplacesPlaceholdersAndJoinsLines) {
  String prefix = McLauncher::javaCommandPrefixFor(u"C:\\Java\\bin\\javaw.exe", u"-Xmx2G", u"");
  EXPECT_EQ(prefix, u"\"C:\\Java\\bin\\javaw.exe\" -Xmx2G ");
  const struct {
    const char* name;
    const char16_t* text;
    const char16_t* nick;
    const char16_t* expected;
  } cases[] = {
      {"placeholders", u"%JAVAW%-cp a.jar Main --username %NICK%", u"Steve",
       u"\"C:\\Java\\bin\\javaw.exe\" -Xmx2G -cp a.jar Main --username \"Steve\""},
      {"CR LF break joined without a space", u"%JAVAW%-cp a.jar\r\nMain --username %NICK%\r\n",
       u"Steve", u"\"C:\\Java\\bin\\javaw.exe\" -Xmx2G -cp a.jarMain --username \"Steve\""},
      {"every occurrence", u"%NICK% %NICK%", u"A", u"\"A\" \"A\""},
      {"lone CR and LF", u"a\rb\nc", u"A", u"abc"},
      {"Chinese nick", u"--username %NICK%", u"玩家 一", u"--username \"玩家 一\""},
      // A nick must stay one argument: its quotes and the backslashes before them are escaped.
      {"quote in nick", u"--username %NICK% --x", u"a\" --server evil",
       u"--username \"a\\\" --server evil\" --x"},
      {"trailing backslash in nick", u"--username %NICK%", u"a\\", u"--username \"a\\\\\""},
      {"no placeholders", u"java -jar game.jar", u"A", u"java -jar game.jar"},
      {"placeholder inside the nick stays text", u"%NICK%", u"%JAVAW%", u"\"%JAVAW%\""},
      {"unknown placeholder kept", u"%HOME% 100%", u"A", u"%HOME% 100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(McLauncher::commandLineFor(c.text, prefix, c.nick), c.expected) << c.name;
  }
}

TEST(CommandLineQuoteTest, EveryTextComesBackAsOneArgument) {
  const char16_t* texts[] = {u"Steve",      u"two words", u"a\"b",      u"\"",
                             u"trailing\\", u"a\\\"b",    u"C:\\dir\\", u"\\\\server\\x",
                             u"玩家 一",    u"tab\there", u"%NICK%",    u""};
  for (const char16_t* text : texts) {
    gt::core::Strings args = gt::core::Process::splitCommandLine(
        u"prog " + webtask::CommandLineQuote::quote(text) + u" next");
    ASSERT_EQ(args.count(), 3) << String(text);
    EXPECT_EQ(args[1], String(text));
    EXPECT_EQ(args[2], u"next");
  }
}

TEST(McLauncherTemplateTest, JavaExecutableChoice) {
  EXPECT_EQ(McLauncher::javaCommandPrefixFor(u"/opt/j/bin/java", u"-Xmx1G", u"/det/bin/java"),
            u"\"/opt/j/bin/java\" -Xmx1G ");
  EXPECT_EQ(McLauncher::javaCommandPrefixFor(u"", u"-Xmx1G", u"/det/bin/java"),
            u"\"/det/bin/java\" -Xmx1G ");
  EXPECT_EQ(McLauncher::javaCommandPrefixFor(u"", u"", u""), u"\"java\"  ");
}

// The fake game answers commands written to "command.txt" in its working directory with the
// port it listens on (or -1) in "port.txt".
class FakeGame {
 public:
  explicit FakeGame(const std::string& dir) : m_dir(dir) {}

  // Sends a command and waits (at most 10 s) for the game's answer; -2 when none came.
  int command(const std::string& cmd) {
    std::string seq = std::to_string(++m_seq);
    writeFile(m_dir + "/command.txt.tmp", seq + " " + cmd + "\n");
    std::rename((m_dir + "/command.txt.tmp").c_str(), (m_dir + "/command.txt").c_str());
    for (int i = 0; i < 500; ++i) {
      std::istringstream in(readFile(m_dir + "/port.txt"));
      std::string gotSeq;
      int port;
      if (in >> gotSeq >> port && gotSeq == seq) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
  }

  // The arguments the game was started with, one per line (at most 10 s).
  std::string args() {
    for (int i = 0; i < 500; ++i) {
      std::string text = readFile(m_dir + "/args.txt");
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
  }

 private:
  std::string m_dir;
  int m_seq = 0;
};

class McLauncherGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("VANTOREL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::string game = std::string(build) + "/tests/webtask/webtask_game_fake_game";
    ASSERT_TRUE(gametest::fs::exists(game)) << game;
    // The fake runtime hands its arguments to the fake game, as a real java would run it.
    writeFile(java, "#!/bin/sh\nexec " + gametest::shellQuote(game) + " \"$@\"\n", true);
    writeFile(versionDir + "/launcher.template",
              "\xEF\xBB\xBF%JAVAW%-cp a.jar\r\n net.minecraft.client.Main --username %NICK% "
              "--gameDir .\r\n");
  }

  ScratchDir dir;
  std::string java = dir / "jre 7/bin/java";
  std::string versionDir = dir / ".minecraft/versions/1.7.10 正式版";
};

TEST_F(McLauncherGameTest, FindsTheLanPortOverIpv4AndIpv6AndFollowsChanges) {
  McLauncher launcher;
  EXPECT_FALSE(launcher.isRunning());
  EXPECT_EQ(launcher.lanPort(), -1);
  launcher.setJavaCommandPrefix(McLauncher::javaCommandPrefixFor(u8(java), u"-Xmx1G -Dx=y", u""));
  ASSERT_TRUE(launcher.launch(u8(versionDir), u"Steve \"the\" 1"));
  EXPECT_TRUE(launcher.isRunning());
  EXPECT_FALSE(launcher.launch(u8(versionDir), u"Alex"));

  FakeGame game(versionDir);
  // Started in the version directory with the template's arguments, the nick as one argument.
  EXPECT_EQ(game.args(),
            "-Xmx1G\n-Dx=y\n-cp\na.jar\nnet.minecraft.client.Main\n--username\nSteve \"the\" 1\n"
            "--gameDir\n.\n");

  // Running, world not open to the LAN yet.
  EXPECT_EQ(game.command("none"), -1);
  EXPECT_EQ(launcher.lanPort(), -1);

  int port4 = game.command("listen4");
  ASSERT_GT(port4, 0);
  EXPECT_EQ(launcher.lanPort(), port4);
  EXPECT_EQ(launcher.lanPort(), port4);

  int port6 = game.command("listen6");
  ASSERT_GT(port6, 0);
  EXPECT_EQ(launcher.lanPort(), port6);

  EXPECT_EQ(game.command("close"), -1);
  EXPECT_EQ(launcher.lanPort(), -1);

  int again = game.command("listen4");
  ASSERT_GT(again, 0);
  EXPECT_EQ(launcher.lanPort(), again);
  launcher.stop();
  EXPECT_FALSE(launcher.isRunning());
  EXPECT_EQ(launcher.lanPort(), -1);
}

TEST_F(McLauncherGameTest, GameThatEndsIsNotRunning) {
  McLauncher launcher(McLauncher::javaCommandPrefixFor(u8(java), u"", u""));
  ASSERT_TRUE(launcher.launch(u8(versionDir), u"Steve"));
  FakeGame game(versionDir);
  ASSERT_FALSE(game.args().empty());
  ASSERT_GT(game.command("listen4"), 0);
  EXPECT_EQ(game.command("exit"), -1);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !launcher.isRunning();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(launcher.lanPort(), -1);
  // A new launch is possible once the game has ended (its new instance must not see the old
  // exit command).
  gametest::fs::remove(versionDir + "/command.txt");
  ASSERT_TRUE(launcher.launch(u8(versionDir), u"Steve"));
  EXPECT_TRUE(launcher.isRunning());
}

TEST_F(McLauncherGameTest, MissingTemplateOrProgramFailsTheLaunch) {
  McLauncher launcher(McLauncher::javaCommandPrefixFor(u8(java), u"", u""));
  EXPECT_FALSE(launcher.launch(u8(dir / "no such version"), u"Steve"));
  EXPECT_FALSE(launcher.isRunning());

  McLauncher missingJava(McLauncher::javaCommandPrefixFor(u8(dir / "nothing/java"), u"", u""));
  EXPECT_FALSE(missingJava.launch(u8(versionDir), u"Steve"));
  EXPECT_FALSE(missingJava.isRunning());
  EXPECT_EQ(missingJava.lanPort(), -1);
}

}  // namespace
