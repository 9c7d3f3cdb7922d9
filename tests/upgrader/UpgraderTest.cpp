// The upgrade logic against real download servers on loopback: the silent check's exit codes,
// the staged download with verification and resume, installation, the file-address encoding,
// refused list entries and the command scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/upgrader/UpgradeServers.h"
#include "tests/util/ScriptedHttpServer.h"
#include "upgrader/logic/CommandScript.h"
#include "upgrader/logic/SilentCheck.h"
#include "upgrader/logic/UpgradeSettings.h"
#include "upgrader/logic/Upgrader.h"

namespace webtask {
namespace {

using gt::core::String;
using gt::core::Strings;
using upgradetest::TempDir;

// Converts a UTF-8 std::string, such as a TempDir path or a server URL, to the String type that
// the upgrader and its settings take.
String S(const std::string& text) {
  return String::fromUtf8(text);
}

// A published tree with two files, one of them in a folder with spaces and Chinese.
void publish(const TempDir& server, const std::string& below = "") {
  // 5000 'a' bytes plus "end" make app.bin 5003 bytes long, so the check test can change the byte
  // at offset 100 without changing the length.
  server.write(below + "app.bin", std::string(5000, 'a') + "end");
  // The second file's folder and name contain spaces and non-ASCII text, so every test that uses
  // publish() also covers paths that must be percent-encoded.
  server.write(below + "地图 包/说明 1.txt", "第一版\n");
  // The index goes into the folder that received the files: with below "upgrade/" it is written in
  // "<root>/upgrade/", and with an empty below it is written in the root itself.
  upgradetest::makeIndex(server.path() + (below.empty() ? "" : "/" + below));
}

// Runs the check the way the program's command line does, with three options parsed into settings;
// "/" is only the fallback dir, and -dir overrides it here.
int silentCheck(const std::string& url, const TempDir& dir) {
  UpgradeSettings settings = UpgradeSettings::parse(
      Strings{S("-action=check"), S("-upgrade-url=" + url), S("-dir=" + dir.path())}, u"/");
  return SilentCheck::run(settings);
}

TEST(UpgradeSettingsTest, SplitsAtTheFirstEqualsAndRefusesAnOptionGivenTwice) {
  // Each option splits at its first '=', so "-caption=a=b" gives "a=b" and a bare "-action" gives
  // an empty action. The quotes and the " -x=" inside the URL value stay part of that value and do
  // not become another option.
  const UpgradeSettings s = UpgradeSettings::parse(
      Strings{u"-caption=a=b", u"-dir=/x", u"-action", u"-upgrade-url=http://h/u/\" -x=\"y"},
      u"/prog");
  EXPECT_TRUE(s.error.isEmpty());
  EXPECT_EQ(s.caption, u"a=b");
  EXPECT_EQ(s.dir, u"/x");
  EXPECT_TRUE(s.action.isEmpty());
  EXPECT_EQ(s.upgradeUrl, u"http://h/u/\" -x=\"y");
  // With no -dir option, dir falls back to the parse's second argument.
  EXPECT_EQ(UpgradeSettings::parse(Strings{}, u"/prog").dir, u"/prog");

  // A second copy never replaces a value: the whole line is refused and nothing is set to run.
  const Strings twice[] = {
      {u"-dir=/x", u"-dir=/y"},
      {u"-upgrade-url=http://h/", u"-run-skip=id", u"-action=check", u"-run-skip=id"},
      {u"-action=check", u"-action"},
      {u"junk=", u"junk=1"},
  };
  // Each case repeats one option, either with the same value ("-run-skip=id") or as a bare form of
  // it ("-action"). An unknown name such as "junk" counts too, so only the repetition itself
  // triggers the refusal.
  for (const Strings& args : twice) {
    const UpgradeSettings refused = UpgradeSettings::parse(args, u"/prog");
    EXPECT_FALSE(refused.error.isEmpty()) << args.join(u" ").toStdString();
    EXPECT_TRUE(refused.runSkip.isEmpty() && refused.action.isEmpty() &&
                refused.upgradeUrl.isEmpty());
    // Even dir keeps the fallback, so no value from a refused line survives.
    EXPECT_EQ(refused.dir, u"/prog");
  }
}

TEST(UpgraderSilentCheckTest, ExitCodesAgainstBothServers) {
  TempDir served;
  publish(served);
  upgradetest::FilesServer files(served.path());
  upgradetest::PythonServer python(served.path());
  // Both servers publish the same tree, so each round must give the same three answers: files
  // missing, identical copies, and one changed byte.
  for (const std::string& base : {files.url(), python.url()}) {
    // A fresh local folder for each server keeps one round's copies from deciding the next round.
    TempDir local;
    EXPECT_EQ(silentCheck(base, local), SilentCheck::DIFFERS) << base << ": files missing";
    local.write("app.bin", served.read("app.bin"));
    local.write("地图 包/说明 1.txt", served.read("地图 包/说明 1.txt"));
    EXPECT_EQ(silentCheck(base, local), SilentCheck::UP_TO_DATE) << base;
    std::string changed = served.read("app.bin");
    changed[100] = 'b';  // same length, other digest
    local.write("app.bin", changed);
    EXPECT_EQ(silentCheck(base, local), SilentCheck::DIFFERS) << base << ": one byte";
  }
  TempDir local;
  // Nothing listens on loopback port 1, so the check cannot reach a server and must report FAILED
  // rather than DIFFERS.
  EXPECT_EQ(silentCheck("http://127.0.0.1:1/", local), SilentCheck::FAILED);
}

TEST(UpgraderTest, WholeUpgradeBelowABaseWithoutTrailingSlash) {
  TempDir served;
  // The files sit under upgrade/ on the server and the base URL has no trailing slash, yet the
  // test expects the index and both files from that folder. Locally the staging folder is also
  // named upgrade/, whatever the server's folder is called.
  publish(served, "upgrade/");
  upgradetest::FilesServer files(served.path());
  TempDir local;
  // A local file that is not in the list must survive install unchanged.
  local.write("keep.txt", "not listed");
  Upgrader upgrader(gt::net::URL(S(files.url("upgrade"))), local.str());
  std::vector<int> progress;
  upgrader.progress = [&](const FileInfoList&, int index) { progress.push_back(index); };

  FileInfoList list;
  ASSERT_TRUE(upgrader.check(&list)) << upgrader.errorMessage().toStdString();
  ASSERT_EQ(list.count(), 2);
  ASSERT_TRUE(upgrader.download(list)) << upgrader.errorMessage().toStdString();
  // For two files, progress reports indices 0, 1 and 2: once per file plus one final call with
  // index equal to list.count().
  EXPECT_EQ(progress, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(local.exists("upgrade/地图 包/说明 1.txt"));
  EXPECT_FALSE(local.exists("地图 包/说明 1.txt")) << "nothing installed before install()";
  ASSERT_TRUE(upgrader.install(list)) << upgrader.errorMessage().toStdString();
  EXPECT_EQ(local.read("地图 包/说明 1.txt"), "第一版\n");
  EXPECT_EQ(local.read("app.bin"), served.read("upgrade/app.bin"));
  EXPECT_EQ(local.read("keep.txt"), "not listed");
  // After install the local copies match the index, so a second check lists nothing to do.
  EXPECT_TRUE(upgrader.check(&list));
  EXPECT_TRUE(list.isEmpty());
}

TEST(UpgraderTest, FileAddressesArePercentEncodedFromUtf8) {
  Upgrader upgrader(gt::net::URL(u"http://h:8080/dl/v1"), u"/x");
  // The backslash acts as a folder separator. The space and the UTF-8 bytes of each Chinese
  // character become %XX, and '+' is encoded as %2B.
  const gt::net::URL url = upgrader.fileUrl(u"地图 包\\a+b.txt");
  EXPECT_EQ(url.path, u"/dl/v1/%E5%9C%B0%E5%9B%BE%20%E5%8C%85/a%2Bb.txt");
  // Every file address carries a _rnd query, and the next line requires two addresses for the same
  // file to differ.
  EXPECT_TRUE(url.query.startsWith(u"_rnd="));
  EXPECT_NE(upgrader.fileUrl(u"a").query, upgrader.fileUrl(u"a").query) << "defeats caches";
  EXPECT_EQ(upgrader.localPath(u"a\\b.txt"), u"/x/a/b.txt");
  // stagedPath puts the same relative path under the local upgrade/ folder.
  EXPECT_EQ(upgrader.stagedPath(u"a/b.txt"), u"/x/upgrade/a/b.txt");
}

TEST(UpgraderTest, ResumesWithFilesStagedEarlierAndRefusesBadDigests) {
  TempDir served;
  publish(served);
  upgradetest::FilesServer files(served.path());
  TempDir local;
  Upgrader upgrader(gt::net::URL(S(files.url())), local.str());
  FileInfoList list;
  ASSERT_TRUE(upgrader.check(&list));
  // An earlier run staged and verified app.bin; the server no longer has it, so only a skip
  // can succeed.
  local.write("upgrade/app.bin", served.read("app.bin"));
  std::remove((served.path() + "/app.bin").c_str());
  ASSERT_TRUE(upgrader.download(list)) << upgrader.errorMessage().toStdString();

  // A staged file with the wrong content is fetched again; the server's file is checked too.
  local.write("upgrade/地图 包/说明 1.txt", "corrupt");
  served.write("地图 包/说明 1.txt", "第二版\n");  // differs from the listed digest
  EXPECT_FALSE(upgrader.download(list));
  EXPECT_EQ(upgrader.errorMessage(), u"下载后文件校验失败: 地图 包/说明 1.txt");

  // A listed file the server does not have: three attempts, then the file's error.
  FileInfoList missing;
  missing.append(FileInfo{u"gone.bin", u"00000000000000000000000000000000", 1});
  EXPECT_FALSE(upgrader.download(missing));
  EXPECT_EQ(upgrader.errorMessage(), u"文件下载失败: gone.bin");
}

TEST(UpgraderTest, CheckFailuresSayWhy) {
  TempDir served;
  served.write("bad/index.json", "[{\"path\": \"a\", ");
  // One good entry next to one that leaves the folder: check must fail on the whole list, and the
  // loop below requires that nothing was written.
  served.write("evil/index.json",
               "[{\"path\": \"ok.txt\", \"hash\": \"x\", \"length\": 1},"
               " {\"path\": \"../outside.txt\", \"hash\": \"x\", \"length\": 1}]");
  served.write("abs/index.json", "[{\"path\": \"/etc/passwd\", \"hash\": \"x\", \"length\": 1}]");
  // Lists that would take far more memory parsed than read: too many entries, or a flood of
  // bare values.
  std::string many = "[{}";
  // "[{}" plus MAX_LIST_ENTRIES copies of ",{}" makes MAX_LIST_ENTRIES + 1 empty objects, one over
  // the limit.
  for (int i = 0; i < Upgrader::MAX_LIST_ENTRIES; ++i) many += ",{}";
  served.write("many/index.json", many + "]");
  std::string flat = "[0";
  // 16 * MAX_LIST_ENTRIES + 1 bare zeros in a small file, so a list of plain values must also be
  // refused as too large.
  for (int i = 0; i < 16 * Upgrader::MAX_LIST_ENTRIES; ++i) flat += ",0";
  served.write("flat/index.json", flat + "]");
  upgradetest::FilesServer files(served.path());
  struct Case {
    std::string below;
    std::u16string error;
  } cases[] = {
      {"many/", u"文件列表过大"},
      {"flat/", u"文件列表过大"},
      {"bad/", u"无效的JSON"},
      {"evil/", u"文件路径无效: ../outside.txt"},
      {"abs/", u"文件路径无效: /etc/passwd"},
      {"none/", u"404-Not Found "},
  };
  // Each case gets a fresh folder and upgrader, and none may leave a staging folder. none/ has no
  // index, so the server's status line becomes the error.
  for (const Case& c : cases) {
    TempDir local;
    Upgrader upgrader(gt::net::URL(S(files.url(c.below))), local.str());
    FileInfoList list;
    EXPECT_FALSE(upgrader.check(&list)) << c.below;
    EXPECT_EQ(upgrader.errorMessage(), String(c.error.c_str())) << c.below;
    EXPECT_FALSE(local.exists("upgrade")) << "nothing written for " << c.below;
  }
  // A list reply beyond its limit is refused while it arrives, and so is a file's reply beyond
  // the file's listed length.
  const std::string smallList = "[{\"path\": \"a.bin\", \"hash\": \"x\", \"length\": 3}]";
  // The scripted server answers /small/index.json with a valid one-entry list of length 3. Every
  // other request gets a header that declares 1000000000 bytes and starts a list or file body.
  testing_http::ScriptedHttpServer huge([&](const gt::net::HttpRequest& request, int) {
    testing_http::Reply reply;
    if (request.uri.startsWith(u"/small/index.json")) {
      reply.bytes = testing_http::response(200, "OK", smallList);
    } else {
      reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n[";
      reply.close = true;
    }
    return reply;
  });
  // The tail is a block of 65536 spaces with a count of 1000000000 / 65536 = 15258, about the
  // declared length, which the upgrader must stop reading long before the end.
  huge.setTail(std::string(65536, ' '), 1000000000 / 65536);
  TempDir local;
  Upgrader tooLarge(gt::net::URL(S(huge.url("/u/"))), local.str());
  FileInfoList none;
  EXPECT_FALSE(tooLarge.check(&none));
  EXPECT_TRUE(tooLarge.errorMessage().startsWith(u"回复过大: "))
      << tooLarge.errorMessage().toStdString();
  // a.bin is listed with length 3, so its oversized reply must be refused once it passes that
  // length, and nothing may be staged.
  Upgrader fileTooLarge(gt::net::URL(S(huge.url("/small/"))), local.str());
  FileInfoList one;
  ASSERT_TRUE(fileTooLarge.check(&one)) << fileTooLarge.errorMessage().toStdString();
  EXPECT_FALSE(fileTooLarge.download(one));
  EXPECT_EQ(fileTooLarge.errorMessage(), u"文件下载失败: a.bin");
  EXPECT_FALSE(local.exists("upgrade/a.bin"));
  // Both refusals together must have cost the server less than twice the list limit in bytes sent,
  // which shows that reading stopped early.
  EXPECT_LT(huge.bytesSent(), 2LL * Upgrader::MAX_LIST_BYTES);

  // The expected error names the full index address, _rnd query included.
  Upgrader unreachable(gt::net::URL(u"http://127.0.0.1:1/u/"), local.str());
  FileInfoList list;
  EXPECT_FALSE(unreachable.check(&list));
  EXPECT_TRUE(unreachable.errorMessage().startsWith(
      u"网络请求失败或超时: http://127.0.0.1:1/u/index.json?_rnd="));
}

TEST(UpgraderTest, CancelDuringAnHttpWaitFailsLikeALostConnection) {
  upgradetest::SilentServer silent;
  TempDir local;
  Upgrader upgrader(gt::net::URL(S("http://127.0.0.1:" + std::to_string(silent.port()) + "/")),
                    local.str());
  int checks = 0;
  // The callback asks to cancel on its 21st call, while the silent server is still holding the
  // request open.
  upgrader.cancelCheck = [&](bool& cancel) { cancel = ++checks > 20; };
  FileInfoList list;
  EXPECT_FALSE(upgrader.check(&list));
  // A cancel during the request is reported like a lost connection.
  EXPECT_TRUE(upgrader.errorMessage().startsWith(u"网络请求失败或超时: "));
  FileInfoList one;
  one.append(FileInfo{u"a", u"b", 1});
  // When cancel is requested at once, download reports the user-abort message rather than a
  // network error.
  upgrader.cancelCheck = [](bool& cancel) { cancel = true; };
  EXPECT_FALSE(upgrader.download(one));
  EXPECT_EQ(upgrader.errorMessage(), u"用户中止");
}

TEST(UpgraderTest, InstallKeepsTheModeOfTheFileItReplaces) {
  TempDir local;
  local.write("upgrade/tool", "#!/bin/sh\necho new\n");
  local.write("upgrade/data.txt", "data");
  local.write("tool", "old");
  // The file being replaced has mode 0750, and install must give the new content the same mode.
  chmod((local.path() + "/tool").c_str(), 0750);
  Upgrader upgrader(gt::net::URL(u"http://127.0.0.1:1/"), local.str());
  FileInfoList list;
  // Empty digests and zero lengths: install works from the staged files alone.
  list.append(FileInfo{u"tool", u"", 0});
  list.append(FileInfo{u"data.txt", u"", 0});
  // run.sh and data.txt are both new locally, yet they are expected to get different modes: 0755
  // and 0644.
  list.append(FileInfo{u"new/run.sh", u"", 0});
  local.write("upgrade/new/run.sh", "#!/bin/sh\n");
  ASSERT_TRUE(upgrader.install(list)) << upgrader.errorMessage().toStdString();
  struct stat st;
  stat((local.path() + "/tool").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  stat((local.path() + "/new/run.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  stat((local.path() + "/data.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(local.read("tool"), "#!/bin/sh\necho new\n");
  // An entry with no staged file makes install fail, and the error names that file.
  list.append(FileInfo{u"missing", u"", 0});
  EXPECT_FALSE(upgrader.install(list));
  EXPECT_EQ(upgrader.errorMessage(), u"文件复制失败: missing");
}

// Nothing is written through a symbolic link: not through a linked folder of the installation or
// the staging folder (refused), not through a link in a file's place (replaced).
TEST(UpgraderTest, NeverWritesThroughASymbolicLink) {
  namespace fs = std::filesystem;
  TempDir served;
  served.write("lib/pwn.txt", "pwn");
  served.write("ok.txt", "ok");
  upgradetest::makeIndex(served.path());
  upgradetest::FilesServer files(served.path());
  const struct {
    const char* name;
    const char* link;    // made in the installation folder
    const char* target;  // "" for the outside folder itself, else a file in it
    bool ok;
    const char* error;
  } cases[] = {
      {"linked folder", "lib", "", false, "文件路径含有符号链接: lib/pwn.txt"},
      {"linked staging folder", "upgrade", "", false, "文件路径含有符号链接: "},
      {"linked folder in staging", "upgrade/lib", "", false, "文件路径含有符号链接: lib/pwn.txt"},
      {"link in a file's place", "ok.txt", "keep.txt", true, ""},
      {"link in a staged file's place", "upgrade/ok.txt", "keep.txt", true, ""},
      {"link in the copy's place", "ok.txt.upgrading", "keep.txt", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir outside;
    outside.write("keep.txt", "outside");
    TempDir local;
    const fs::path link = fs::path(local.path()) / c.link;
    fs::create_directories(link.parent_path());
    // Each case places one link, either to the outside folder or to keep.txt inside it, before the
    // upgrader runs.
    fs::create_symlink(fs::path(outside.path()) / c.target, link);

    Upgrader upgrader(gt::net::URL(S(files.url())), local.str());
    FileInfoList list;
    ASSERT_TRUE(upgrader.check(&list)) << upgrader.errorMessage().toStdString();
    // && means install runs only when download succeeded, so refused cases stop at the download.
    const bool ok = upgrader.download(list) && upgrader.install(list);
    EXPECT_EQ(ok, c.ok) << upgrader.errorMessage().toStdString();
    EXPECT_TRUE(upgrader.errorMessage().startsWith(String::fromUtf8(c.error)))
        << upgrader.errorMessage().toStdString();
    std::vector<std::string> left;
    // Whether the case was refused or the link was replaced, the outside folder must still hold
    // only keep.txt with its old content.
    for (const auto& e : fs::directory_iterator(outside.path()))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(outside.read("keep.txt"), "outside");
    if (c.ok) {
      EXPECT_EQ(local.read("ok.txt"), "ok");
      EXPECT_EQ(local.read("lib/pwn.txt"), "pwn");
      // In the passing cases, ok.txt must be a regular file again, not the link.
      EXPECT_FALSE(fs::is_symlink(local.path() + "/ok.txt"));
    }
  }
}

TEST(CommandScriptTest, RunsAMultiLineScriptInTheFolder) {
  TempDir dir;
  // expand replaces %APP_DIR% and turns the literal backslash-r-backslash-n text of the setting
  // into a real line break.
  EXPECT_EQ(CommandScript::expand(u"cd %APP_DIR%\\r\\necho a", u"/opt/v"), u"cd /opt/v\necho a");
  CommandScript script;
  std::vector<std::string> shown;
  script.status = [&](const String& text) { shown.push_back(text.toStdString()); };
  String error;
  ASSERT_TRUE(
      script.run(u"echo one > \"%APP_DIR%/out.txt\"\\r\\necho two >> out.txt", dir.str(), &error));
  EXPECT_EQ(dir.read("out.txt"), "one\ntwo\n");
  EXPECT_FALSE(dir.exists("upgrade.sh")) << "the script file is removed after the run";
  EXPECT_EQ(shown, std::vector<std::string>{"正在执行命令..."});
  // An empty script succeeds without writing anything.
  EXPECT_TRUE(script.run(u"", dir.str(), &error)) << "an empty setting does nothing";
}

}  // namespace
}  // namespace webtask
