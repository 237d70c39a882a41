#pragma once
// A view's cache of pictures already rendered into drawing contexts, keyed
// by the picture's id (ids never repeat, so a new picture can never hit an
// old entry). Evicts in the order entries were stored; reading does not
// refresh an entry. User-interface thread only (debug builds check it).
#include <list>
#include <unordered_map>

#include "olvo/types.h"

class SDC;
class SImage;

class SImageSDCBuffer {
 public:
  SImageSDCBuffer() = default;
  ~SImageSDCBuffer();
  SImageSDCBuffer(const SImageSDCBuffer&) = delete;
  SImageSDCBuffer& operator=(const SImageSDCBuffer&) = delete;

  // The rendered context for the picture, or null.
  SDC* Get(const SImage* image) const;
  // Stores (and owns) a newly rendered context; a context already stored
  // for the picture is replaced.
  void Put(const SImage* image, SDC* dc);
  // Capacity 50, evicting the oldest beyond it.
  void Trim();
  void Clear();

  int GetCount() const { return static_cast<int>(m_map.size()); }
  int GetCapacity() const { return m_capacity; }

 private:
  void EvictBeyondCapacity();

  int m_capacity = 20;
  std::list<UINT64> m_order;  // oldest first
  std::unordered_map<UINT64, std::pair<SDC*, std::list<UINT64>::iterator>> m_map;
};
