/*
 * Owns the relayed TCP channels of one tunnel, keyed by cid. create enters each channel in the
 * table before its constructor starts connecting, find and remove look it up or delete it, and
 * update sweeps out the channels that are no longer alive whenever the cleanup timer expires.
 */
#include "webtask/forward/TcpForwardChannelManager.h"

#include "core/lang/Assert.h"

using gt::net::SocketAddress;
using gt::net::SocketEventSelector;

namespace webtask {

TcpForwardChannelManager::TcpForwardChannelManager(SocketEventSelector* selector,
                                                   ITcpSocketLogic* socketLogic)
    : m_selector(selector), m_socketLogic(socketLogic), m_cleanupTimer(CLEANUP_INTERVAL) {
  GT_ASSERT(m_selector);
  GT_ASSERT(m_socketLogic);
}

TcpForwardChannelManager::~TcpForwardChannelManager() {
  // Swapped into a local table first, so that m_channels is already empty while each channel's
  // destructor reports its end.
  Table channels;
  channels.swap(m_channels);
  for (auto& item : channels) delete item.second;
}

TcpForwardChannel* TcpForwardChannelManager::create(long long cid, const SocketAddress& target,
                                                    const SocketAddress& origin) {
  // A duplicate cid leaves the existing channel untouched.
  if (m_channels.contains(cid)) return nullptr;
  // Entered before it starts connecting, so that a connect failing at once finds it in the table.
  TcpForwardChannel*& slot = m_channels[cid];
  slot = new TcpForwardChannel(m_selector, m_socketLogic, cid, target, origin, m_idleTimeout);
  return slot;
}

TcpForwardChannel* TcpForwardChannelManager::find(long long cid) const {
  TcpForwardChannel* const* channel = m_channels.find(cid);
  return channel ? *channel : nullptr;
}

void TcpForwardChannelManager::remove(long long cid) {
  TcpForwardChannel* const* found = m_channels.find(cid);
  if (!found) return;
  TcpForwardChannel* channel = *found;
  // Taken out of the table before the delete, so the table never holds a destroyed channel.
  m_channels.remove(cid);
  delete channel;
}

void TcpForwardChannelManager::update() {
  // Cheap to call every loop turn: the sweep runs at most once per CLEANUP_INTERVAL.
  if (!m_cleanupTimer.isExpired()) return;
  m_cleanupTimer.restart();
  // Ids are gathered first and removed after the loop, so the table is not changed while it is
  // being iterated.
  gt::core::Array<long long> ended;
  for (const auto& item : m_channels) {
    if (!item.second->isAlive()) ended.append(item.first);
  }
  for (long long cid : ended) remove(cid);
}

}  // namespace webtask
