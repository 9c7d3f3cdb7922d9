// The service's configuration file: what a line may hold, how its options join the command line
// (the command line wins, rooms repeat, a subcommand stays first), and which file is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/base/ConfigFile.h"

namespace gt {
namespace server {
namespace {

using Args = std::vector<std::string>;

// Fixture that gives each test its own empty folder under /tmp. Files made through write() are
// recorded so that TearDown can delete them before the folder, because rmdir removes only an empty
// directory.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-config-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place and returns null on failure. The fatal
    // assertion ends the test before m_dir is ever set from a template that was not filled in.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // Only files written through write() are removed here. Any other file left in m_dir makes
    // rmdir fail and leaves the folder behind.
    for (const std::string& file : m_files) std::remove(file.c_str());
    rmdir(m_dir.c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = m_dir + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. Binary mode writes "\r\n" and NUL bytes exactly as
    // given.
    std::ofstream(path, std::ios::binary) << text;
    m_files.push_back(path);
    return path;
  }
  // apply() with the default file in this test's folder.
  bool apply(const Args& args, Args* out, std::string* error,
             const std::vector<std::string>* allowed = nullptr) {
    // The default file exists only after a test writes default.conf into m_dir. Until then the
    // tests run as if there were no default file.
    return ConfigFile::apply(args, allowed, out, error, m_dir + "/default.conf");
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

// Each expected message is checked only as a prefix. The parser may add more after "file:line:
// message", but the file name and the 1-based line number must come first.
TEST_F(ConfigFileTest, LinesThatAreRefusedNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"api-port 8000\n", "f.conf:1: expected \"name = value\""},
      {"# fine\n\n = 8000\n", "f.conf:3: a name without \"--\""},
      {"--api-port = 8000\n", "f.conf:1: a name without \"--\""},
      {"api port = 8000\n", "f.conf:1: a name without \"--\""},
      {"api-port =   \n", "f.conf:1: api-port needs a value"},
      {"config = /etc/other.conf\n", "f.conf:1: \"config\" belongs on the command line"},
      {"help = yes\n", "f.conf:1: \"help\" belongs on the command line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ConfigFile::Entry> entries;
    std::string error;
    EXPECT_FALSE(ConfigFile::parse(c.text, "f.conf", &entries, &error));
    // rfind with start position 0 can match only at index 0, which makes this a prefix test.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  std::vector<ConfigFile::Entry> entries;
  std::string error;
  // The length 11 is given on purpose. Built from the literal alone, the string would stop at the
  // embedded NUL and become "data = a".
  const std::string nul("data = a\0b\n", 11);
  EXPECT_FALSE(ConfigFile::parse(nul, "f.conf", &entries, &error));
  EXPECT_EQ(error, "f.conf:1: a NUL character");
}

TEST_F(ConfigFileTest, CommentsBlanksAndSpacesAreIgnoredAndValuesKeepInnerSpaces) {
  std::vector<ConfigFile::Entry> entries;
  std::string error;
  ASSERT_TRUE(ConfigFile::parse(
      "# a comment\n\n   # indented comment\r\n\tapi-port\t=  8000 \r\nroom = a=1\n"
      "data = /srv/my data\n",
      "f.conf", &entries, &error))
      << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "api-port");
  EXPECT_EQ(entries[0].value, "8000");
  EXPECT_EQ(entries[0].line, 4);
  EXPECT_EQ(entries[1].name, "room");
  EXPECT_EQ(entries[1].value, "a=1");  // only the first "=" splits
  EXPECT_EQ(entries[2].value, "/srv/my data");
}

TEST_F(ConfigFileTest, TheCommandLineWinsOverEveryValueOfTheFile) {
  // Two room lines test repetition. In the second case, one room given on the command line
  // replaces both rooms from the file, while files-port, which is not given there, survives.
  const std::string file =
      write("f.conf", "api-port = 8000\nfiles-port = 8080\nroom = a=1\nroom = b=2\n");
  struct Case {
    const char* what;
    Args args;
    Args expected;
  } cases[] = {
      {"the file alone",
       {"--config", file},
       {"--api-port=8000", "--files-port=8080", "--room=a=1", "--room=b=2"}},
      {"a flag replaces its option, in both spellings",
       {"--config=" + file, "--api-port", "9000", "--room=c=3"},
       {"--files-port=8080", "--api-port", "9000", "--room=c=3"}},
      {"no configuration file at all",
       {"--no-config", "--api-port", "9000"},
       {"--api-port", "9000"}},
      {"a subcommand stays first",
       {"adduser", "bob", "pw", "--config", file},
       {"adduser", "--api-port=8000", "--files-port=8080", "--room=a=1", "--room=b=2", "bob",
        "pw"}},
      {"values after -- are no options",
       {"--config", file, "--", "--api-port"},
       {"--api-port=8000", "--files-port=8080", "--room=a=1", "--room=b=2", "--", "--api-port"}},
  };
  // File options are turned into "--name=value" words placed ahead of the user's words. The one
  // exception is a leading subcommand, which stays first. A word after "--" does not override
  // anything, so the file's api-port is kept in the last case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args out;
    std::string error;
    ASSERT_TRUE(apply(c.args, &out, &error)) << error;
    EXPECT_EQ(out, c.expected);
  }
  // With an allowed list, only the listed names are taken from the file. api-port is dropped even
  // though g.conf sets it.
  const std::vector<std::string> dataOnly = {"data"};
  const std::string withData = write("g.conf", "api-port = 8000\ndata = /var/lib/vantorel\n");
  Args out;
  std::string error;
  ASSERT_TRUE(apply({"say", "hi", "--config", withData}, &out, &error, &dataOnly)) << error;
  EXPECT_EQ(out, (Args{"say", "--data=/var/lib/vantorel", "hi"}));
}

TEST_F(ConfigFileTest, TheDefaultFileIsReadWhenPresentANamedOneMustExist) {
  Args out;
  std::string error;
  // No default file: nothing added, no error.
  ASSERT_TRUE(apply({"--api-port", "1"}, &out, &error)) << error;
  EXPECT_EQ(out, (Args{"--api-port", "1"}));
  // Writing default.conf into m_dir makes the fixture's default path exist, so it is now read
  // without --config.
  write("default.conf", "files-port = 2\n");
  ASSERT_TRUE(apply({"--api-port", "1"}, &out, &error)) << error;
  EXPECT_EQ(out, (Args{"--files-port=2", "--api-port", "1"}));

  struct Case {
    Args args;
    const char* message;
  } cases[] = {
      {{"--config", m_dir + "/missing.conf"}, "cannot read the configuration file"},
      {{"--config"}, "missing value after --config"},
      {{"--config="}, "--config needs a file"},
      {{"--config", m_dir}, "is not a file"},
      {{"--no-config", "--config", m_dir + "/default.conf"}, "exclude each other"},
  };
  // These messages are looked for anywhere in error, since the path in the text varies with the
  // folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(apply(c.args, &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // "# ", MAX_BYTES 'x' characters and "\n" give MAX_BYTES + 3 bytes. The content is only a
  // comment, so the refusal can come only from the size check.
  write("big.conf", "# " + std::string(ConfigFile::MAX_BYTES, 'x') + "\n");
  EXPECT_FALSE(apply({"--config", m_dir + "/big.conf"}, &out, &error));
  EXPECT_NE(error.find("larger than 64 KiB"), std::string::npos) << error;
}

}  // namespace
}  // namespace server
}  // namespace gt
