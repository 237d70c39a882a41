#pragma once
// A thread-safe FIFO of byte chunks. Readers take bytes from the first chunk
// only, never across chunks, so a reply that arrived in pieces comes back
// piece by piece.
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "olvo/mutex.h"
#include "olvo/types.h"

class CChunkQueue {
 public:
  CChunkQueue() = default;
  CChunkQueue(const CChunkQueue&) = delete;
  CChunkQueue& operator=(const CChunkQueue&) = delete;

  void Push(const BYTE* data, size_t length);
  // Copies at most `size` bytes of the first chunk into `buffer` and sets
  // `taken`. On an empty queue returns 0 and sets `taken` to 0 (a caller
  // never sees a stale count); otherwise returns 1.
  int Read(BYTE* buffer, size_t size, size_t& taken);
  // Takes the whole first chunk (empty when the queue is).
  std::vector<BYTE> PopFront();
  size_t FrontSize() const;
  bool HasData() const;
  void Clear();

 private:
  struct Chunk {
    std::vector<BYTE> data;
    size_t offset = 0;
  };
  mutable olvo::Mutex m_lock;
  std::deque<Chunk> m_chunks OLVO_GUARDED_BY(m_lock);
};
