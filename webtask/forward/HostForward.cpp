#include "webtask/forward/HostForward.h"

#include "core/lang/DescriptorLimit.h"
#include "webtask/service/ForwardClient.h"
#include "webtask/task/ForwardTaskManager.h"

using gt::core::String;

namespace webtask {

namespace {
const char16_t* const CLOSED_TARGET = u"loopback:-1";
}

HostForward::HostForward() : HostForward(ForwardTimings()) {}

HostForward::HostForward(const ForwardTimings& timings)
    : m_client(new ForwardClient(timings)), m_target(CLOSED_TARGET) {
  // Every player of the room costs a descriptor; the desktop client relays as the relay program
  // does.
  gt::core::DescriptorLimit::raise();
  _apply();
}

HostForward::~HostForward() {
  // Deleting the client stops the task, whose session unbinds; starting a replacement task for
  // the closed target first would only connect and bind once more on the way out.
  m_target = CLOSED_TARGET;
  m_client.reset();
}

void HostForward::setServer(const String& server, const String& key, const String& protocol) {
  m_server = server;
  m_key = key;
  m_protocol = protocol;
  _apply();
}

bool HostForward::open(int listenPort) {
  if (isOpen() || listenPort < 0) return false;
  m_target = u"loopback:" + String::valueOf(listenPort);
  _apply();
  return true;
}

void HostForward::close() {
  m_target = CLOSED_TARGET;
  _apply();
}

bool HostForward::isOpen() const {
  return m_target != CLOSED_TARGET;
}

int HostForward::port() const {
  if (!isOpen()) return -1;
  return m_target.afterFirst(u':').toInt();
}

int HostForward::delay() const {
  const gt::core::Array<ForwardTask*>& tasks = m_client->manager()->tasks();
  return tasks.isEmpty() ? -1 : tasks.last()->delay();
}

void HostForward::_apply() {
  gt::core::Array<ForwardOption> options;
  options.append(ForwardOption(m_server, m_key, m_protocol, m_target));
  m_client->update(options);
}

}  // namespace webtask
