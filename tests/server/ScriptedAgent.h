#pragma once
// A test stand-in for a host agent: speaks the tunnel protocol to a server over one blocking
// loopback connection, one message at a time, with bounded waits. Test code only.

#include <map>
#include <string>

namespace e2e {

using Fields = std::map<std::string, std::string>;

class ScriptedAgent {
 public:
  ScriptedAgent() = default;
  ~ScriptedAgent();
  ScriptedAgent(const ScriptedAgent&) = delete;
  ScriptedAgent& operator=(const ScriptedAgent&) = delete;

  bool connect(int port);
  // Speaks over an already connected socket (owned from now on).
  void adopt(int fd) {
    close();
    m_fd = fd;
  }
  void close();
  int fd() const { return m_fd; }

  // Encodes the fields as one message in one frame.
  bool send(const Fields& message);
  // Raw bytes, for malformed input.
  bool sendRaw(const std::string& bytes);
  // The next message; false on end of stream or after timeoutMs.
  bool receive(Fields* message, int timeoutMs);
  // Skips messages until one with "do" == command (or, for command "", one with "code").
  bool receiveCommand(const std::string& command, Fields* message, int timeoutMs);
  // A request and its response.
  Fields request(const Fields& message, int timeoutMs = 5000);

 private:
  int m_fd = -1;
};

}  // namespace e2e
