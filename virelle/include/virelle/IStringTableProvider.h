#pragma once
// Where the string tables come from. The library reads its own compiled-in
// tables; tests hand a store tables of their own through this interface.
#include <memory>
#include <string_view>

struct LCIDITEM;

class IStringTableProvider {
 public:
  virtual ~IStringTableProvider() = default;
  // The bytes of the language's table (a ResX document), or a view with a
  // null data pointer when there is none. The bytes stay valid as long as
  // the provider lives.
  virtual std::string_view FindTable(const LCIDITEM& language) const = 0;
};

// The tables built into the library, named "virelle/<culture code>.resx".
std::shared_ptr<const IStringTableProvider> EmbeddedStringTables();
