#pragma once
// CAtlArray: a growable array with the members callers of the helpers use.
#include <cstddef>
#include <vector>

template <class T>
class CAtlArray : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  size_t Add(const T& item) {
    this->push_back(item);
    return this->size() - 1;
  }
  size_t GetCount() const { return this->size(); }
  bool IsEmpty() const { return this->empty(); }
  void RemoveAll() { this->clear(); }
  const T& GetAt(size_t i) const { return this->at(i); }
};
