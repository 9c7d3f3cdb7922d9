// Java detection with fake runtimes (scripts printing Oracle and OpenJDK version texts), the
// version rules, capturing a child's output, and the installation loop with a download step
// that produces a real archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/webtask/game/GameTestFiles.h"
#include "webtask/game/JavaRuntime.h"

using gametest::makeZip;
using gametest::ScratchDir;
using gametest::writeFile;
using gt::core::String;
using webtask::JavaRuntime;

namespace {

// Converts the UTF-8 paths built by the std::string helpers into the String type that JavaRuntime
// takes.
String u8(const std::string& text) {
  return String::fromUtf8(text);
}

// A fake runtime's launcher: prints the version text on standard error as java does.
std::string fakeJava(const std::string& versionLine) {
  // Any first argument other than -version makes the script exit with status 3 and print nothing,
  // so a version is only seen when detection runs java with -version; both printed lines go to
  // standard error.
  return "#!/bin/sh\n[ \"$1\" = -version ] || exit 3\necho '" + versionLine +
         "' >&2\necho 'Runtime Environment (build x)' >&2\n";
}

TEST(JavaRuntimeTest, VersionTexts) {
  const struct {
    const char* name;
    const char16_t* output;
    const char16_t* version;
  } cases[] = {
      {"oracle", u"java version \"1.7.0_80\"\r\nJava(TM) SE Runtime Environment", u"1.7.0_80"},
      {"openjdk", u"openjdk version \"1.8.0_20\" 2014-07-15\nOpenJDK Runtime Environment",
       u"1.8.0_20"},
      {"note before the version", u"Picked up _JAVA_OPTIONS: -Xmx1G\njava version \"1.7.0_25\"",
       u"1.7.0_25"},
      {"unclosed quote", u"java version \"1.7.0_80", u""},
      {"no version words", u"bash: java: command not found", u""},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    // The version is the text between the quotes that follow the version words, wherever that line
    // sits in the output; an unclosed quote or missing words give an empty string.
    EXPECT_EQ(JavaRuntime::parseVersion(c.output), c.version) << c.name;
  }
  // As these cases pin it: 1.x needs x of at least 7, a bare major counts from 9 upward so "8"
  // fails, and a dash suffix as in "9-ea" passes; trailing letters ("17x"), an out-of-range major
  // ("99999.1") or an empty text fail.
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"1.7.0_80"));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"1.7."));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"1.8.0_20"));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"11.7.0"));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"17.0.13"));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"21"));
  EXPECT_TRUE(JavaRuntime::isSupportedVersion(u"9-ea"));
  EXPECT_FALSE(JavaRuntime::isSupportedVersion(u"1.6.0_45"));
  EXPECT_FALSE(JavaRuntime::isSupportedVersion(u"8"));
  EXPECT_FALSE(JavaRuntime::isSupportedVersion(u"17x"));
  EXPECT_FALSE(JavaRuntime::isSupportedVersion(u"99999.1"));
  EXPECT_FALSE(JavaRuntime::isSupportedVersion(u""));
}

TEST(JavaRuntimeTest, RunAndCaptureTakesBothStreams) {
  ScratchDir dir;
  writeFile(dir / "both", "#!/bin/sh\necho out\necho err >&2\necho \"[$1]\"\n", true);
  // Quotes group words, so "a b" reaches the script as one argument and comes back as "[a b]";
  // standard output and standard error both land in the result.
  String output = JavaRuntime::runAndCapture(u"\"" + u8(dir / "both") + u"\" \"a b\"");
  EXPECT_TRUE(output.contains(u"out\n")) << output;
  EXPECT_TRUE(output.contains(u"err\n")) << output;
  EXPECT_TRUE(output.contains(u"[a b]\n")) << output;
  // A program that cannot be started gives empty output.
  EXPECT_EQ(JavaRuntime::runAndCapture(u"\"" + u8(dir / "missing") + u"\" -version"), u"");
  // A child that never stops writing is ended instead of filling memory.
  String flood = JavaRuntime::runAndCapture(u"yes");
  // Because yes never stops, the result is bounded: more than 1<<20 and fewer than 2<<20
  // characters.
  EXPECT_GT(flood.length(), 1 << 20);
  EXPECT_LT(flood.length(), 2 << 20);
}

class JavaRuntimeDetectTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string program = dir / "program";
  // The private runtime's fixed place under the program folder; the install test's archive holds
  // jre7/x86/bin/java so that unpacking into program/java lands here.
  std::string privateJava = program + "/java/jre7/x86/bin/java";
};

TEST_F(JavaRuntimeDetectTest, PrivateCopyComesFirst) {
  writeFile(privateJava, fakeJava("java version \"1.7.0_80\""), true);
  writeFile(dir / "system/bin/java", fakeJava("openjdk version \"17.0.9\""), true);
  // Arguments are the program folder, a java home, a colon-separated PATH and a default runtime
  // folder; detection is done by the constructor, since the getters are read straight after it.
  JavaRuntime java(u8(program), u8(dir / "system"), u"", u"");
  EXPECT_EQ(java.javaHome(), u8(program + "/java/jre7/x86"));
  EXPECT_EQ(java.javaExecutable(), u8(privateJava));
  // With only a java file present, javawExecutable names that same file.
  EXPECT_EQ(java.javawExecutable(), u8(privateJava));
  EXPECT_EQ(java.javaVersion(), u"1.7.0_80");
  EXPECT_FALSE(java.needsInstall(u""));
}

TEST_F(JavaRuntimeDetectTest, MachineWideSourcesInOrder) {
  writeFile(dir / "home/bin/java", fakeJava("java version \"1.6.0_45\""), true);
  writeFile(dir / "linked/bin/java", fakeJava("openjdk version \"1.7.0_95\""), true);
  writeFile(dir / "default/bin/java", fakeJava("java version \"1.7.0_80\""), true);
  // A "java" on PATH that is a link into a runtime's bin folder.
  gametest::fs::create_directories(dir / "path2");
  ASSERT_EQ(symlink((dir / "linked/bin/java").c_str(), (dir / "path2/java").c_str()), 0);
  gametest::fs::create_directories(dir / "path1");
  String path = u8(dir / "path1") + u":" + u8(dir / "path2");

  // The home runtime is taken before PATH and the default although 1.6 is unsupported; only
  // needsInstall reports the problem.
  JavaRuntime fromHome(u8(program), u8(dir / "home"), path, u8(dir / "default"));
  EXPECT_EQ(fromHome.javaHome(), u8(dir / "home"));
  EXPECT_EQ(fromHome.javaVersion(), u"1.6.0_45");
  EXPECT_TRUE(fromHome.needsInstall(u""));

  JavaRuntime fromPath(u8(program), u8(dir / "no such home"), path, u8(dir / "default"));
  // path1 holds no java, so the link in path2 is followed and the home is the folder above the
  // target's bin, not path2.
  EXPECT_EQ(fromPath.javaHome(), u8(dir / "linked"));
  EXPECT_EQ(fromPath.javaVersion(), u"1.7.0_95");
  EXPECT_FALSE(fromPath.needsInstall(u""));

  JavaRuntime fromDefault(u8(program), u"", u8(dir / "path1"), u8(dir / "default"));
  EXPECT_EQ(fromDefault.javaHome(), u8(dir / "default"));
  EXPECT_EQ(fromDefault.javaVersion(), u"1.7.0_80");
}

TEST_F(JavaRuntimeDetectTest, NothingFoundNeedsInstallUnlessTheUserNamedAJava) {
  JavaRuntime none(u8(program), u"", u8(dir / "empty path"), u8(dir / "no default"));
  EXPECT_EQ(none.javaHome(), u"");
  EXPECT_EQ(none.javaExecutable(), u"");
  EXPECT_EQ(none.javawExecutable(), u"");
  EXPECT_EQ(none.javaVersion(), u"");
  EXPECT_TRUE(none.needsInstall(u""));
  EXPECT_FALSE(none.needsInstall(u"/anything/at/all"));
}

TEST_F(JavaRuntimeDetectTest, UnusableRuntimeStartsTheInstallationLoop) {
  writeFile(dir / "home/bin/java", fakeJava("java version \"1.6.0_45\""), true);
  JavaRuntime java(u8(program), u8(dir / "home"), u"", u"");
  ASSERT_TRUE(java.needsInstall(u""));
  EXPECT_EQ(java.archiveFile(), u8(program + "/java.zip"));
  EXPECT_EQ(java.unpackFolder(), u8(program + "/java"));

  // A stale archive from an earlier attempt must not pass for a finished download.
  writeFile(program + "/java.zip", "stale");
  int calls = 0;
  auto download = [&](const String& caption, const String& url, const String& saveFile) {
    ++calls;
    EXPECT_EQ(caption, u"JAVA 1.7");
    EXPECT_EQ(url, u"http://dl.example:8080/java.zip");
    EXPECT_EQ(saveFile, u8(program + "/java.zip"));
    // The first attempt ends without a file (the transfer failed); the second delivers it.
    if (calls == 2) {
      EXPECT_TRUE(makeZip(program + "/java.zip",
                          {{"jre7/x86/bin/java", fakeJava("java version \"1.7.0_80\"")}}, true));
    }
    // True here means the downloader ran; it is returned whether or not a file was delivered.
    return true;
  };
  ASSERT_TRUE(java.install(u"http://dl.example:8080/java.zip", download));
  // Two calls: the first leaves only the stale file, and the loop ends once the second call's
  // archive unpacks to a usable 1.7 runtime.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(java.javaHome(), u8(program + "/java/jre7/x86"));
  EXPECT_EQ(java.javaVersion(), u"1.7.0_80");
  EXPECT_FALSE(java.needsInstall(u""));
}

TEST_F(JavaRuntimeDetectTest, InstallationEndsWhenTheDownloaderCannotStart) {
  JavaRuntime java(u8(program), u"", u"", u"");
  int calls = 0;
  EXPECT_FALSE(java.install(u"http://dl.example:8080/java.zip",
                            [&](const String&, const String&, const String&) {
                              ++calls;
                              return false;
                            }));
  // A downloader that returns false ends the loop after one call; install then fails and no
  // runtime is set.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(java.javaHome(), u"");
}

}  // namespace
