#pragma once
// Data files compiled into a library (see olvo_embed_resources in CMake):
// built-in settings documents, string tables. Registered by static
// initialisers of the generated sources; looked up by "prefix/file name".
#include <cstddef>
#include <string_view>
#include <vector>

namespace olvo {

struct EmbeddedResource {
  const char* name;
  const unsigned char* data;  // followed by a terminating zero byte
  size_t size;                // without the terminating zero

  std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

bool RegisterEmbeddedResource(const EmbeddedResource* resource);
// Null when no resource has that name.
const EmbeddedResource* FindEmbeddedResource(std::string_view name);
// Every registered resource whose name starts with `prefix`.
std::vector<const EmbeddedResource*> EmbeddedResourcesWithPrefix(std::string_view prefix);

}  // namespace olvo
