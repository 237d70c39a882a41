/*
 * A locked first-in, first-out queue of byte chunks that keeps chunk boundaries: a read takes
 * bytes from the front chunk alone. Each queued chunk has at least one unread byte, since empty
 * pushes are ignored and a drained chunk is removed at once.
 */
#include "devicecontroller/CChunkQueue.h"

#include <algorithm>
#include <cstring>

void CChunkQueue::Push(const BYTE* data, size_t length) {
  if (!data || length == 0) return;
  olvo::MutexLock lock(m_lock);
  m_chunks.push_back(Chunk{std::vector<BYTE>(data, data + length), 0});
}

int CChunkQueue::Read(BYTE* buffer, size_t size, size_t& taken) {
  taken = 0;
  olvo::MutexLock lock(m_lock);
  if (m_chunks.empty()) return 0;
  Chunk& front = m_chunks.front();
  const size_t n = std::min(size, front.data.size() - front.offset);
  if (n > 0) std::memcpy(buffer, front.data.data() + front.offset, n);
  front.offset += n;
  taken = n;
  // Reading a 10-byte chunk with a 4-byte buffer takes 4, 4 and 2 bytes, and the third read
  // removes it.
  if (front.offset >= front.data.size()) m_chunks.pop_front();
  return 1;
}

std::vector<BYTE> CChunkQueue::PopFront() {
  olvo::MutexLock lock(m_lock);
  if (m_chunks.empty()) return {};
  Chunk front = std::move(m_chunks.front());
  m_chunks.pop_front();
  // Bytes already handed out by Read are cut off, so none is delivered twice.
  front.data.erase(front.data.begin(), front.data.begin() + static_cast<std::ptrdiff_t>(front.offset));
  return std::move(front.data);
}

size_t CChunkQueue::FrontSize() const {
  olvo::MutexLock lock(m_lock);
  return m_chunks.empty() ? 0 : m_chunks.front().data.size() - m_chunks.front().offset;
}

bool CChunkQueue::HasData() const {
  olvo::MutexLock lock(m_lock);
  return !m_chunks.empty();
}

void CChunkQueue::Clear() {
  olvo::MutexLock lock(m_lock);
  m_chunks.clear();
}
