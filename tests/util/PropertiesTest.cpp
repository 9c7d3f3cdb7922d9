/*
 * Checks Properties' key{value} format and its file handling. parse turns text into a dictionary,
 * and a Properties object tied to a file loads it, then writes the whole file again on each set
 * with mode 0600. Reading a value expands %APP_DIR% to the test binary's folder, while the file
 * keeps the text as written. The fixture gives each file test its own folder under /tmp and
 * deletes it afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/lang/Path.h"
#include "util/Properties.h"

using gt::core::Dictionary;
using gt::core::String;
using gt::util::Properties;

namespace {

class PropertiesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so dir holds the real folder name after the call.
    char dir[] = "/tmp/vt_props_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    m_dir = dir;
    m_file = m_dir + "/properties.cfg";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string readFile() const {
    std::ifstream in(m_file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void writeFile(const std::string& bytes) const {
    std::ofstream out(m_file, std::ios::binary);
    out << bytes;
  }
  String path() const { return String::fromUtf8(m_file); }

  std::string m_dir;
  std::string m_file;
};

String exeDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
  // readlink adds no terminating zero, so the byte count n is passed along with the buffer.
  return gt::core::Path::getDirectory(String::fromUtf8(buf, static_cast<int>(n)));
}

}  // namespace

TEST(PropertiesTest, ParseRules) {
  struct {
    const char* name;
    const char16_t* text;
    Dictionary<String> expected;
  } cases[] = {
      {"plain entries", u"a{1}\r\nb{two words}", {{u"a", u"1"}, {u"b", u"two words"}}},
      {"adjacent entries", u"a{1}b{2}", {{u"a", u"1"}, {u"b", u"2"}}},
      {"nested braces and line breaks", u"k{x{y}\r\n{z}}", {{u"k", u"x{y}\r\n{z}"}}},
      {"space makes key empty", u"key {v}", {{u"", u"v"}}},
      {"later duplicate wins", u"k{1} k{2}", {{u"k", u"2"}}},
      {"unclosed entry ends parse", u"a{1} b{2 c{3}", {{u"a", u"1"}}},
      {"stray text is ignored", u"junk\tx{1}", {{u"x", u"1"}}},
      {"stray closer joins the key", u"}k{1}", {{u"}k", u"1"}}},
      {"empty value", u"e{}", {{u"e", u""}}},
      {"nothing", u"", {}},
  };
  // A key is the run of non-blank text just before '{', so a space before the brace leaves it
  // empty. A value runs to the matching brace, counting nested pairs, and an unclosed entry ends
  // the parse but keeps the earlier entries.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Properties::parse(c.text), c.expected);
  }
}

TEST_F(PropertiesFileTest, MissingFileIsEmptyAndSetCreatesIt) {
  Properties props(path());
  EXPECT_EQ(props.get(u"any"), String());
  props.set(u"user", u"名字");
  // The key and the UTF-8 value are written followed by CRLF.
  EXPECT_EQ(readFile(), "user{\xE5\x90\x8D\xE5\xAD\x97}\r\n");
  struct stat st;
  ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
  // A newly created file gets mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PropertiesFileTest, AwkwardValuesSurviveWriteAndReload) {
  const String values[] = {u"line1\r\nline2\n", u"{balanced {nested}}", u"", u" spaced ", u"中文"};
  {
    Properties props(path());
    for (int i = 0; i < 5; ++i) props.set(String::valueOf(i), values[i]);
    props.set(u"", u"empty key");
  }
  Properties reread(path());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reread.get(String::valueOf(i)), values[i]) << i;
  EXPECT_EQ(reread.get(u""), String(u"empty key"));
  // Six keys: the five numbered ones plus the empty one.
  EXPECT_EQ(reread.rawValues().count(), 6);
}

TEST_F(PropertiesFileTest, BomSkippedAndDuplicatesCollapsedOnNextSet) {
  writeFile("\xEF\xBB\xBFk{old}\r\nk{new}\r\n");
  Properties props(path());
  EXPECT_EQ(props.get(u"k"), String(u"new"));
  props.set(u"other", u"1");
  std::string text = readFile();
  EXPECT_EQ(text.find("old"), std::string::npos);
  // find equal to rfind means "k{new}" appears exactly once.
  EXPECT_EQ(text.find("k{new}\r\n"), text.rfind("k{new}\r\n"));
  EXPECT_NE(text.find("k{new}\r\n"), std::string::npos);
  // A BOM read at load is not written back.
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
}

TEST_F(PropertiesFileTest, AppDirExpandedInMemoryButStoredAsWritten) {
  Properties props(path());
  props.set(u"java", u"%APP_DIR%/java/bin");
  EXPECT_EQ(props.get(u"java"), exeDir() + u"/java/bin");
  EXPECT_NE(readFile().find("java{%APP_DIR%/java/bin}"), std::string::npos);
  Properties reread(path());
  EXPECT_EQ(reread.get(u"java"), exeDir() + u"/java/bin");
  EXPECT_EQ(reread.rawValues().get(u"java"), String(u"%APP_DIR%/java/bin"));
}

TEST_F(PropertiesFileTest, WriteReplacesTheFileWithoutLeftovers) {
  writeFile("a{1}");
  // Starting the file at 0644 shows that a write sets 0600 instead of keeping the old mode.
  ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
  Properties props(path());
  props.set(u"b", u"2");
  struct stat st;
  ASSERT_EQ(::stat(m_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the configuration remains in the folder: no temporary file is left behind.
  std::string cmd = "test $(ls -A '" + m_dir + "' | wc -l) -eq 1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // A failed write (folder gone) changes the value in memory and reports nothing.
  std::string rm = "rm -rf '" + m_dir + "'";
  ASSERT_EQ(std::system(rm.c_str()), 0);
  props.set(u"c", u"3");
  EXPECT_EQ(props.get(u"c"), String(u"3"));
  // The folder is recreated so the fixture's TearDown finds the folder it made.
  ASSERT_EQ(::mkdir(m_dir.c_str(), 0700), 0);
}
