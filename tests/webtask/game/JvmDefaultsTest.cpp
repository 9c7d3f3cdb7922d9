// The game's Java parameters follow the runtime's version, and a game that ends at once is
// reported in its own words: the version table, the stored-setting rule, and a fake java that
// refuses the classic collector options the way Java 17 does.
#include <gtest/gtest.h>

#include <string>

#include "core/util/Clock.h"
#include "tests/webtask/game/GameTestFiles.h"
#include "webtask/api/Client.h"
#include "webtask/game/JvmDefaults.h"
#include "webtask/game/McLauncher.h"

using gametest::ScratchDir;
using gametest::writeFile;
using gt::core::String;
using webtask::JvmDefaults;
using webtask::McLauncher;

namespace {

String u8(const std::string& text) {
  return String::fromUtf8(text);
}

TEST(JvmDefaultsTest, DefaultsPerVersion) {
  const struct {
    const char* version;
    bool classic;
  } cases[] = {
      {"1.6.0_45", true}, {"1.7.0_80", true}, {"1.8.0_392", true}, {"1.8", true},
      {"9.0.4", false},   {"11.0.21", false}, {"17.0.13", false},  {"21", false},
      {"1.10", false},    {"", false},        {"garbage", false},  {"1.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(JvmDefaults::isClassicVersion(u8(c.version)), c.classic);
    const String params = JvmDefaults::forVersion(u8(c.version));
    EXPECT_EQ(params, String(c.classic ? JvmDefaults::CLASSIC : JvmDefaults::CURRENT));
    // What Java 14 and newer refuse is only ever in the classic set.
    for (const char16_t* refused : {u"UseConcMarkSweepGC", u"CMSIncrementalMode", u"-Xincgc"}) {
      EXPECT_EQ(params.contains(String(refused)), c.classic);
    }
  }
}

TEST(JvmDefaultsTest, OnlyTheStoredClassicSetFollowsTheVersion) {
  // A fresh configuration holds the classic set: it is the marker for "the defaults".
  EXPECT_EQ(String(webtask::Client::DEFAULT_JAVAW_PARAMS), String(JvmDefaults::CLASSIC));
  const String classic(JvmDefaults::CLASSIC);
  EXPECT_EQ(JvmDefaults::resolve(classic, u"17.0.2"), String(JvmDefaults::CURRENT));
  EXPECT_EQ(JvmDefaults::resolve(classic, u"1.8.0_1"), classic);
  EXPECT_EQ(JvmDefaults::resolve(u"  " + classic + u" \t", u"17"), String(JvmDefaults::CURRENT));
  // The player's own choice stays, even when the runtime would refuse it.
  EXPECT_EQ(JvmDefaults::resolve(u"-Xmx2G -Xincgc", u"17"), String(u"-Xmx2G -Xincgc"));
  EXPECT_EQ(JvmDefaults::resolve(u"", u"17"), String());
}

TEST(JvmDefaultsTest, ExitMessageIsTheGamesFirstLinesBounded) {
  EXPECT_EQ(McLauncher::exitMessageFor(u""), String(u"游戏启动后又停止了，请检查内存是否足够！"));
  EXPECT_EQ(McLauncher::exitMessageFor(u"\r\n  \n"),
            String(u"游戏启动后又停止了，请检查内存是否足够！"));
  EXPECT_EQ(McLauncher::exitMessageFor(u"Unrecognized VM option 'UseConcMarkSweepGC'\r\n"
                                       u"Error: Could not create the Java Virtual Machine.\n"),
            String(u"游戏启动后又停止了，它的报告：\nUnrecognized VM option 'UseConcMarkSweepGC'\n"
                   u"Error: Could not create the Java Virtual Machine."));
  String flood;
  for (int i = 0; i < 50; ++i) flood += String(400, u'x') + u"\x1b[1m\n";
  const String message = McLauncher::exitMessageFor(flood);
  EXPECT_EQ(message.indexOf(u'\x1b'), -1);
  int lines = 0;
  for (char16_t unit : message) lines += unit == u'\n';
  EXPECT_EQ(lines, McLauncher::EXIT_LINES);
  EXPECT_LE(message.length(), 20 + McLauncher::EXIT_LINES * (McLauncher::EXIT_LINE_LENGTH + 1));
}

// A java that prints a version and refuses the classic collector options, as Java 17 does.
class FakeJavaTest : public ::testing::Test {
 protected:
  void makeJava(const std::string& version) {
    writeFile(java,
              "#!/bin/sh\n"
              "if [ \"$1\" = -version ]; then echo 'openjdk version \"" +
                  version +
                  "\" 2024-01-16' >&2; exit 0; fi\n"
                  "for a in \"$@\"; do case \"$a\" in -XX:+UseConcMarkSweepGC)\n"
                  "  echo \"Unrecognized VM option 'UseConcMarkSweepGC'\" >&2\n"
                  "  echo 'Error: Could not create the Java Virtual Machine.' >&2\n"
                  "  exit 1;; esac; done\n"
                  "echo \"started $*\"\n"
                  "sleep 30\n",
              true);
    writeFile(versionDir + "/launcher.template", "%JAVAW%-cp a.jar Main\n");
  }
  ScratchDir dir;
  std::string java = dir / "jdk/bin/java";
  std::string versionDir = dir / "versions/demo";
};

TEST_F(FakeJavaTest, Java17GetsParametersItAcceptsAndStarts) {
  makeJava("17.0.13");
  McLauncher launcher(
      McLauncher::javaCommandPrefixFor(u8(java), String(JvmDefaults::CLASSIC), u""));
  EXPECT_TRUE(launcher.javaCommandPrefix().contains(String(JvmDefaults::CURRENT)));
  ASSERT_TRUE(launcher.launch(u8(versionDir), u"Steve"));
  for (int i = 0; i < 200 && !launcher.output().contains(u"started"); ++i)
    gt::core::Clock::sleep(10);
  EXPECT_TRUE(launcher.isRunning());
  EXPECT_TRUE(launcher.output().startsWith(u"started -Xmx1024M -XX:-UseAdaptiveSizePolicy -cp"));
  launcher.stop();
}

TEST_F(FakeJavaTest, AGameThatEndsAtOnceIsReportedInItsOwnWords) {
  // The player's own parameters are used as given; this runtime refuses them.
  makeJava("17.0.13");
  McLauncher launcher(
      McLauncher::javaCommandPrefixFor(u8(java), u"-Xmx1G -XX:+UseConcMarkSweepGC", u""));
  ASSERT_TRUE(launcher.launch(u8(versionDir), u"Steve"));
  for (int i = 0; i < 300 && launcher.isRunning(); ++i) gt::core::Clock::sleep(10);
  ASSERT_FALSE(launcher.isRunning());
  EXPECT_EQ(launcher.exitMessage(),
            String(u"游戏启动后又停止了，它的报告：\nUnrecognized VM option 'UseConcMarkSweepGC'\n"
                   u"Error: Could not create the Java Virtual Machine."));
}

TEST_F(FakeJavaTest, Java8KeepsTheClassicSet) {
  makeJava("1.8.0_392");
  EXPECT_TRUE(McLauncher::javaCommandPrefixFor(u8(java), String(JvmDefaults::CLASSIC), u"")
                  .contains(String(JvmDefaults::CLASSIC)));
}

}  // namespace
