/*
 * A language row's code picks a compiled-in resource, "virelle/de-DE.resx" for German, and one
 * shared provider hands out its bytes.
 */
#include "virelle/IStringTableProvider.h"

#include <string>

#include "olvo/resources.h"
#include "virelle/SLocale.h"

namespace {

class EmbeddedTables final : public IStringTableProvider {
 public:
  std::string_view FindTable(const LCIDITEM& language) const override {
    const std::string name = "virelle/" + language.code.ToUtf8() + ".resx";
    const olvo::EmbeddedResource* resource = olvo::FindEmbeddedResource(name);
    // A default view has a null data pointer, the mark LoadDatas reads as no table.
    return resource ? resource->Text() : std::string_view();
  }
};

}  // namespace

std::shared_ptr<const IStringTableProvider> EmbeddedStringTables() {
  static const auto kTables = std::make_shared<const EmbeddedTables>();
  return kTables;
}
