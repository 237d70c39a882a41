#pragma once
// Tables made up by a test, handed to a store in place of the built-in ones.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "virelle/IStringTableProvider.h"
#include "virelle/SLocale.h"

namespace virelle_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ResX document in the layout of the built-in tables: byte-order mark,
// schema, headers, then one data element per entry, texts escaped.
std::string MakeResx(const Entries& entries);

class SyntheticTables final : public IStringTableProvider {
 public:
  // `code` is a culture code; `bytes` the whole document.
  SyntheticTables& Set(const std::string& code, std::string bytes) {
    m_tables[code] = std::move(bytes);
    return *this;
  }
  SyntheticTables& Set(const std::string& code, const Entries& entries) { return Set(code, MakeResx(entries)); }

  std::string_view FindTable(const LCIDITEM& language) const override {
    auto it = m_tables.find(language.code.ToUtf8());
    return it == m_tables.end() ? std::string_view() : std::string_view(it->second);
  }

 private:
  std::map<std::string, std::string> m_tables;
};

// Reads the protected loader and the map of a store.
class InspectableLocale : public SLocale {
 public:
  using SLocale::SLocale;
  const StringMap& Map() const { return m_map; }
  StringMap Load(LCID lcid) const {
    StringMap map;
    LoadDatas(map, lcid);
    return map;
  }
};

}  // namespace virelle_test
