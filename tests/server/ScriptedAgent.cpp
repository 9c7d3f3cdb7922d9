#include "tests/server/ScriptedAgent.h"

#include <unistd.h>

#include "core/lang/DictionaryCodec.h"
#include "tests/server/E2eSupport.h"

namespace e2e {

using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::DictionaryCodec;
using gt::core::String;

ScriptedAgent::~ScriptedAgent() {
  close();
}

bool ScriptedAgent::connect(int port) {
  close();
  m_fd = connectTcp(port, 5000);
  return m_fd >= 0;
}

void ScriptedAgent::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool ScriptedAgent::send(const Fields& message) {
  Dictionary<Binary> dictionary;
  for (const auto& field : message) {
    dictionary.set(String::fromUtf8(field.first),
                   Binary(field.second.data(), static_cast<int>(field.second.size())));
  }
  Binary payload = DictionaryCodec::encode(dictionary);
  uint32_t size = static_cast<uint32_t>(payload.length()) + 4;
  std::string frame(reinterpret_cast<const char*>(&size), 4);
  frame.append(payload.c_str(), static_cast<size_t>(payload.length()));
  return sendRaw(frame);
}

bool ScriptedAgent::sendRaw(const std::string& bytes) {
  return m_fd >= 0 && sendAll(m_fd, bytes.data(), bytes.size(), 10000);
}

bool ScriptedAgent::receive(Fields* message, int timeoutMs) {
  uint32_t size = 0;
  if (m_fd < 0 || !recvExactly(m_fd, &size, 4, timeoutMs) || size < 4 || size > (64u << 20)) {
    return false;
  }
  std::string payload(size - 4, '\0');
  if (!recvExactly(m_fd, &payload[0], payload.size(), 10000)) return false;
  Dictionary<Binary> dictionary;
  if (!DictionaryCodec::decode(reinterpret_cast<const uint8_t*>(payload.data()),
                               static_cast<int>(payload.size()), dictionary)) {
    return false;
  }
  message->clear();
  for (const auto& entry : dictionary) {
    (*message)[entry.first.toStdString()] = entry.second.toStdString();
  }
  return true;
}

bool ScriptedAgent::receiveCommand(const std::string& command, Fields* message, int timeoutMs) {
  for (;;) {
    if (!receive(message, timeoutMs)) return false;
    if (command.empty() ? message->count("code") > 0 : (*message)["do"] == command) return true;
  }
}

Fields ScriptedAgent::request(const Fields& message, int timeoutMs) {
  Fields response;
  if (!send(message) || !receiveCommand("", &response, timeoutMs)) response.clear();
  return response;
}

}  // namespace e2e
