#include "olvo/resources.h"

#include <mutex>

namespace olvo {
namespace {

// Function-local so registration from other libraries' static initialisers
// never runs before the table exists.
struct Table {
  std::mutex lock;
  std::vector<const EmbeddedResource*> entries;  // guarded by lock
};
Table& GetTable() {
  static Table table;
  return table;
}

}  // namespace

bool RegisterEmbeddedResource(const EmbeddedResource* resource) {
  Table& t = GetTable();
  std::lock_guard guard(t.lock);
  t.entries.push_back(resource);
  return true;
}

const EmbeddedResource* FindEmbeddedResource(std::string_view name) {
  Table& t = GetTable();
  std::lock_guard guard(t.lock);
  for (const auto* r : t.entries) {
    if (name == r->name) return r;
  }
  return nullptr;
}

std::vector<const EmbeddedResource*> EmbeddedResourcesWithPrefix(std::string_view prefix) {
  Table& t = GetTable();
  std::lock_guard guard(t.lock);
  std::vector<const EmbeddedResource*> out;
  for (const auto* r : t.entries) {
    if (std::string_view(r->name).substr(0, prefix.size()) == prefix) out.push_back(r);
  }
  return out;
}

}  // namespace olvo
