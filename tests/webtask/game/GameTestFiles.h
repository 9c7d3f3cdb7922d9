#pragma once
// Scratch folders, files and real ZIP archives for the game integration tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

namespace fs = std::filesystem;

// A fresh folder below the temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantorel-game-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) m_path = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

 private:
  std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& text, bool executable = false) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  if (executable) chmod(path.c_str(), 0755);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A real ZIP archive made with the zip tool from (relative path, content) pairs; an executable
// entry keeps its mode bit. True when the archive exists afterwards.
inline bool makeZip(const std::string& zipPath,
                    const std::vector<std::pair<std::string, std::string>>& files,
                    bool executable = false) {
  std::string stage = zipPath + ".stage";
  fs::remove_all(stage);
  for (const auto& f : files) writeFile(stage + "/" + f.first, f.second, executable);
  fs::create_directories(fs::path(zipPath).parent_path());
  std::string cmd = "cd " + shellQuote(stage) + " && zip -q -r " + shellQuote(zipPath) + " .";
  int rc = std::system(cmd.c_str());
  fs::remove_all(stage);
  return rc == 0 && fs::is_regular_file(zipPath);
}

}  // namespace gametest
