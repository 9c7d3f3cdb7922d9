#pragma once
// The tests' tunnel server: accepts agent connections on a loopback port, answers requests through
// a replaceable responder on its own reader thread, records every frame it receives, and sends
// scripted commands. Every wait is bounded.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/lang/DictionaryCodec.h"
#include "tests/webtask/forward/TestSockets.h"
#include "webtask/forward/TunnelMessage.h"

namespace testpeer {

using webtask::Message;
using webtask::TunnelMessage;

inline Message makeMessage(std::initializer_list<std::pair<const char16_t*, std::string>> items) {
  Message message;
  for (const auto& item : items)
    message.set(item.first, gt::core::Binary::fromStdString(item.second));
  return message;
}

inline std::string value(const Message& message, const char16_t* key) {
  const gt::core::Binary* found = message.find(key);
  return found ? found->toStdString() : std::string("<absent>");
}

inline std::string frameOf(const Message& message) {
  const gt::core::Binary payload = gt::core::DictionaryCodec::encode(message);
  const uint32_t size = static_cast<uint32_t>(payload.length()) + 4;
  std::string frame(reinterpret_cast<const char*>(&size), 4);
  frame.append(payload.c_str(), static_cast<size_t>(payload.length()));
  return frame;
}

class ScriptedTunnelPeer {
 public:
  using Responder = std::function<Message(const Message& request)>;

  ScriptedTunnelPeer() {
    m_port = 0;
    m_listener = testsock::listenTcp("127.0.0.1", &m_port);
    responder = [](const Message& request) {
      const std::string command = value(request, u"do");
      if (command == "bind") return makeMessage({{u"code", "0"}, {u"sleep", "0"}});
      if (command == "unbind" || command == "ping") return makeMessage({{u"code", "0"}});
      return Message();
    };
  }
  ~ScriptedTunnelPeer() {
    closeConnection();
    if (m_listener >= 0) ::close(m_listener);
  }

  int port() const { return m_port; }
  gt::core::String address() const { return u"127.0.0.1:" + gt::core::String::valueOf(m_port); }

  // Accepts the next agent connection and starts reading it.
  bool accept(int timeoutMs = 5000) {
    closeConnection();
    int fd = testsock::acceptTcp(m_listener, timeoutMs);
    if (fd < 0) return false;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_fd = fd;
      m_connections++;
    }
    m_reader = std::thread([this, fd]() { _read(fd); });
    return true;
  }

  // Stops reading and closes the current connection (the agent sees the end).
  void closeConnection() {
    int fd;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      fd = m_fd;
      m_fd = -1;
    }
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (m_reader.joinable()) m_reader.join();
    if (fd >= 0) ::close(fd);
  }

  bool send(const Message& message) { return sendRaw(frameOf(message)); }
  bool sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_writeMutex);
    int fd;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      fd = m_fd;
    }
    return fd >= 0 && testsock::writeAll(fd, bytes);
  }

  // The next recorded message whose "do" is command (earlier other messages are skipped), calling
  // drive between checks so that the agent runs on the calling thread. False after timeoutMs.
  bool next(const std::string& command, Message* out, const std::function<void()>& drive,
            int timeoutMs = 5000) {
    const long long deadline = testsock::nowMs() + timeoutMs;
    while (true) {
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        while (!m_received.empty()) {
          Message message = std::move(m_received.front());
          m_received.pop_front();
          if (value(message, u"do") == command) {
            if (out) *out = std::move(message);
            return true;
          }
        }
      }
      if (testsock::nowMs() >= deadline) return false;
      if (drive)
        drive();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Every message recorded so far and not yet taken.
  std::vector<Message> takeAll() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Message> all(m_received.begin(), m_received.end());
    m_received.clear();
    return all;
  }

  int connections() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_connections;
  }
  // True once the current connection was closed by the agent.
  bool peerClosed() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_peerClosed;
  }
  // Raw frames received on the current connection, in order.
  std::vector<std::string> rawFrames() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_raw;
  }

  // Answers requests; set before accept(). Runs on the reader thread.
  Responder responder;
  // Optional pause before each answer, in ms (set before accept()).
  int answerDelayMs = 0;
  // While set, the reader stops reading, so the agent's output backs up.
  std::atomic<bool> paused{false};

 private:
  void _read(int fd) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_peerClosed = false;
      m_raw.clear();
    }
    while (true) {
      while (paused.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      uint32_t size = 0;
      if (!testsock::readExact(fd, &size, 4, 60000) || size < 4 || size > 16 * 1024 * 1024) break;
      std::string payload(size - 4, '\0');
      if (size > 4 && !testsock::readExact(fd, &payload[0], size - 4, 60000)) break;
      Message message;
      if (!gt::core::DictionaryCodec::decode(reinterpret_cast<const uint8_t*>(payload.data()),
                                             static_cast<int>(payload.size()), message)) {
        break;
      }
      Message answer = responder ? responder(message) : Message();
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_raw.push_back(std::string(reinterpret_cast<const char*>(&size), 4) + payload);
        m_received.push_back(message);
      }
      if (!answer.isEmpty()) {
        if (answerDelayMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(answerDelayMs));
        std::lock_guard<std::mutex> guard(m_writeMutex);
        testsock::writeAll(fd, frameOf(answer));
      }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_peerClosed = true;
  }

  int m_listener = -1;
  int m_port = 0;
  int m_fd = -1;
  int m_connections = 0;
  bool m_peerClosed = false;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  std::mutex m_writeMutex;
  std::deque<Message> m_received;
  std::vector<std::string> m_raw;
};

}  // namespace testpeer
