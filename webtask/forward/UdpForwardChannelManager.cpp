/*
 * Keeps one UdpForwardChannel per peer address in a hash map keyed by keyOf(), owning each as a
 * raw pointer that remove() or the destructor deletes. create() refuses a second flow for the same
 * origin, and update(), rate-limited by the cleanup timer, sweeps out flows whose socket has
 * closed.
 */
#include "webtask/forward/UdpForwardChannelManager.h"

#include <cstdint>

#include "core/lang/Assert.h"

using gt::net::SocketAddress;
using gt::net::SocketEventSelector;

namespace webtask {

UdpForwardChannelManager::UdpForwardChannelManager(SocketEventSelector* selector,
                                                   IUdpSocketLogic* socketLogic)
    : m_selector(selector), m_socketLogic(socketLogic), m_cleanupTimer(CLEANUP_INTERVAL) {
  GT_ASSERT(m_selector);
  GT_ASSERT(m_socketLogic);
}

UdpForwardChannelManager::~UdpForwardChannelManager() {
  // Swapping first leaves m_channels empty while the flows are being deleted.
  Table channels;
  channels.swap(m_channels);
  for (auto& item : channels) delete item.second;
}

long long UdpForwardChannelManager::keyOf(const SocketAddress& origin) {
  const int32_t ip = static_cast<int32_t>(origin.ip().value());
  // Example: ip value 0x0A000001 (167772161) and port 5000 give 167772161 * 65536 + 5000. An ip
  // with the top bit set gives a negative key, still distinct, since the port only fills the low
  // 16 bits.
  return static_cast<long long>(ip) * 65536 + static_cast<uint16_t>(origin.port());
}

UdpForwardChannel* UdpForwardChannelManager::find(const SocketAddress& origin) const {
  UdpForwardChannel* const* channel = m_channels.find(keyOf(origin));
  return channel ? *channel : nullptr;
}

UdpForwardChannel* UdpForwardChannelManager::create(long long cid, const SocketAddress& target,
                                                    const SocketAddress& origin) {
  const long long key = keyOf(origin);
  if (m_channels.contains(key)) return nullptr;
  UdpForwardChannel* channel =
      new UdpForwardChannel(m_selector, m_socketLogic, cid, target, origin, m_idleTimeout);
  m_channels.set(key, channel);
  return channel;
}

void UdpForwardChannelManager::remove(long long key) {
  UdpForwardChannel* const* found = m_channels.find(key);
  if (!found) return;
  UdpForwardChannel* channel = *found;
  m_channels.remove(key);
  delete channel;
}

void UdpForwardChannelManager::update() {
  if (!m_cleanupTimer.isExpired()) return;
  m_cleanupTimer.restart();
  // Keys are collected first so the map is not changed while it is iterated.
  gt::core::Array<long long> ended;
  for (const auto& item : m_channels) {
    if (!item.second->isAlive()) ended.append(item.first);
  }
  for (long long key : ended) remove(key);
}

}  // namespace webtask
