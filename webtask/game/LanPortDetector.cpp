#include "webtask/game/LanPortDetector.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/lang/Set.h"

namespace webtask {

using gt::core::String;

namespace {

// Longest /proc/net/tcp6 line is about 150 bytes; anything far longer is not an entry.
constexpr size_t kMaxProcLine = 1024;

// The next field separated by spaces or tabs, starting at *pos; empty at the end.
String nextField(const String& line, int* pos) {
  int i = *pos;
  while (i < line.length() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  int start = i;
  while (i < line.length() && line[i] != u' ' && line[i] != u'\t') ++i;
  *pos = i;
  return String(line, start, i - start);
}

bool parseHex(const String& text, unsigned long long* value) {
  if (text.isEmpty() || text.length() > 16) return false;
  unsigned long long v = 0;
  for (char16_t c : text) {
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else if (c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else {
      return false;
    }
    v = v * 16 + d;
  }
  *value = v;
  return true;
}

bool parseDecimal(const String& text, unsigned long long* value) {
  if (text.isEmpty() || text.length() > 19) return false;
  unsigned long long v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  *value = v;
  return true;
}

// Socket inodes among the open descriptors of the process ("socket:[12345]" links).
gt::core::Set<unsigned long long> socketInodes(long long pid) {
  gt::core::Set<unsigned long long> inodes;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return inodes;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[128];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    std::string link(target);
    if (link.size() < 10 || link.compare(0, 8, "socket:[") != 0 || link.back() != ']') continue;
    unsigned long long inode;
    if (parseDecimal(String::fromUtf8(link.substr(8, link.size() - 9)), &inode)) {
      inodes.insert(inode);
    }
  }
  closedir(d);
  return inodes;
}

// Reads the table line by line (memory stays bounded however many sockets the machine has) and
// returns the port of the first listening entry whose inode is one of the process's sockets.
int findListening(const std::string& path, const gt::core::Set<unsigned long long>& inodes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string line;
  bool overlong = false;
  char buf[4096];
  int found = -1;
  ssize_t n;
  while (found < 0 && (n = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n && found < 0; ++i) {
      if (buf[i] != '\n') {
        if (line.size() < kMaxProcLine) {
          line += buf[i];
        } else {
          overlong = true;
        }
        continue;
      }
      int port;
      unsigned long long inode;
      if (!overlong && LanPortDetector::parseProcNetLine(String::fromUtf8(line), &port, &inode) &&
          inodes.contains(inode)) {
        found = port;
      }
      line.clear();
      overlong = false;
    }
  }
  close(fd);
  return found;
}

}  // namespace

int LanPortDetector::detect(long long pid) {
  if (pid <= 0) return -1;
  gt::core::Set<unsigned long long> inodes = socketInodes(pid);
  if (inodes.isEmpty()) return -1;
  // The tables of the game's own network namespace; the same as /proc/net in the usual case.
  std::string base = "/proc/" + std::to_string(pid) + "/net/";
  int port = findListening(base + "tcp", inodes);
  if (port < 0) port = findListening(base + "tcp6", inodes);
  return port;
}

int LanPortDetector::parseNetstat(const String& output, long long pid) {
  int start = 0;
  while (start <= output.length()) {
    int end = output.indexOf(u'\n', start);
    if (end < 0) end = output.length();
    int port = parseNetstatLine(String(output, start, end - start), pid);
    if (port >= 0) return port;
    start = end + 1;
  }
  return -1;
}

int LanPortDetector::parseNetstatLine(const String& rawLine, long long pid) {
  String line = rawLine.trimmed();
  if (line.afterLast(u' ').toLongLong() != pid) return -1;
  while (line.contains(u"  ")) line.replace(u"  ", u" ");
  String protocol = line.beforeFirst(u' ');
  String rest = line.afterFirst(u' ');
  String localAddress = rest.beforeFirst(u' ');
  String state = line.beforeLast(u' ').afterLast(u' ');
  if (protocol != u"TCP" || state != u"LISTENING") return -1;
  // After the last ":" rather than the first, so a bracketed IPv6 address such as
  // "[::]:50123" yields its port instead of 0.
  int colon = localAddress.lastIndexOf(u':');
  if (colon < 0) return 0;
  int port = localAddress.mid(colon + 1, localAddress.length()).toInt();
  return port < 0 || port > 65535 ? 0 : port;
}

bool LanPortDetector::parseProcNetLine(const String& line, int* port, unsigned long long* inode) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  int pos = 0;
  String fields[10];
  for (String& field : fields) {
    field = nextField(line, &pos);
    if (field.isEmpty()) return false;
  }
  if (!fields[0].endsWith(u":") || fields[3] != u"0A") return false;
  int colon = fields[1].lastIndexOf(u':');
  unsigned long long value;
  if (colon < 0 || fields[1].length() - colon - 1 != 4) return false;
  String address = fields[1].left(colon);
  if ((address.length() != 8 && address.length() != 32) || !parseHex(address.left(16), &value)) {
    return false;
  }
  if (address.length() == 32 && !parseHex(address.mid(16, 16), &value)) return false;
  unsigned long long portValue;
  if (!parseHex(fields[1].mid(colon + 1, 4), &portValue)) return false;
  unsigned long long inodeValue;
  if (!parseDecimal(fields[9], &inodeValue)) return false;
  *port = static_cast<int>(portValue);
  *inode = inodeValue;
  return true;
}

}  // namespace webtask
