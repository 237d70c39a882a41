/*
 * Keeps one list of registered embedded resources and finds them by exact name or by prefix, under
 * a single mutex.
 */
#include "olvo/resources.h"

#include "olvo/mutex.h"

namespace olvo {
namespace {

// Function-local so registration from other libraries' static initialisers
// never runs before the table exists.
struct Table {
  Mutex lock;
  std::vector<const EmbeddedResource*> entries OLVO_GUARDED_BY(lock);
};
Table& GetTable() {
  static Table table;
  return table;
}

}  // namespace

bool RegisterEmbeddedResource(const EmbeddedResource* resource) {
  Table& t = GetTable();
  MutexLock guard(t.lock);
  // Only the pointer is kept, so the resource must outlive its use. Duplicate names stay, and the
  // first registered wins a lookup.
  t.entries.push_back(resource);
  return true;
}

const EmbeddedResource* FindEmbeddedResource(std::string_view name) {
  Table& t = GetTable();
  MutexLock guard(t.lock);
  for (const auto* r : t.entries) {
    if (name == r->name) return r;
  }
  return nullptr;
}

std::vector<const EmbeddedResource*> EmbeddedResourcesWithPrefix(std::string_view prefix) {
  Table& t = GetTable();
  MutexLock guard(t.lock);
  std::vector<const EmbeddedResource*> out;
  for (const auto* r : t.entries) {
    // An empty prefix matches every entry; a name shorter than the prefix never matches.
    if (std::string_view(r->name).substr(0, prefix.size()) == prefix) out.push_back(r);
  }
  return out;
}

}  // namespace olvo
