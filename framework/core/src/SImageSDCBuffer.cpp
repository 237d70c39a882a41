/*
 * Keeps one owned SDC per image id and deletes the least recently stored ones beyond the capacity.
 * The map finds an entry, the list orders the ids from oldest to newest, and each map entry keeps
 * its list position.
 */
#include "framework/SImageSDCBuffer.h"

#include "framework/SDC.h"
#include "framework/SImage.h"
#include "framework/ThreadCheck.h"

namespace {
constexpr int kTrimmedCapacity = 50;
}

SImageSDCBuffer::~SImageSDCBuffer() { Clear(); }

// A lookup does not renew an entry's place in the order; only Put does.
SDC* SImageSDCBuffer::Get(const SImage* image) const {
  OLVO_ASSERT_UI_THREAD();
  if (!image) return nullptr;
  auto it = m_map.find(image->GetId());
  return it == m_map.end() ? nullptr : it->second.first;
}

void SImageSDCBuffer::Put(const SImage* image, SDC* dc) {
  OLVO_ASSERT_UI_THREAD();
  if (!image) {
    delete dc;
    return;
  }
  const UINT64 id = image->GetId();
  auto it = m_map.find(id);
  if (it != m_map.end()) {
    // Putting the same dc again must not delete it.
    if (it->second.first != dc) delete it->second.first;
    it->second.first = dc;
    m_order.splice(m_order.end(), m_order, it->second.second);
    return;
  }
  m_order.push_back(id);
  m_map.emplace(id, std::make_pair(dc, std::prev(m_order.end())));
  EvictBeyondCapacity();
}

void SImageSDCBuffer::Trim() {
  OLVO_ASSERT_UI_THREAD();
  // The capacity stays at this value for later Puts too: with 60 entries, the 10 oldest go now.
  m_capacity = kTrimmedCapacity;
  EvictBeyondCapacity();
}

void SImageSDCBuffer::EvictBeyondCapacity() {
  while (static_cast<int>(m_map.size()) > m_capacity && !m_order.empty()) {
    const UINT64 oldest = m_order.front();
    m_order.pop_front();
    auto it = m_map.find(oldest);
    if (it != m_map.end()) {
      delete it->second.first;
      m_map.erase(it);
    }
  }
}

void SImageSDCBuffer::Clear() {
  OLVO_ASSERT_UI_THREAD();
  for (auto& entry : m_map) delete entry.second.first;
  m_map.clear();
  m_order.clear();
}
