// The string-table loader: a ResX document read into the string store, for
// a chosen language with US English filling the keys it lacks.
//
// Invariants: the loader takes any bytes without harm; every key it keeps
// is normalised (lower case, no surrounding blanks) and found again by
// GetData; the chosen language's texts win and English adds only the keys
// the language lacks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "virelle/SLocale.h"

namespace {

constexpr std::string_view kEnglish =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
    "  <data name=\"IDS_OK\" xml:space=\"preserve\"><value>OK</value></data>\n"
    "  <data name=\"IDS_CANCEL\" xml:space=\"preserve\"><value>Cancel</value></data>\n"
    "  <data name=\"IDS_TITLE\" xml:space=\"preserve\"><value> Olvo Nuvik </value></data>\n"
    "</root>\n";

// German gets the fuzzer's table; English is the one above, or none.
class Tables : public IStringTableProvider {
 public:
  Tables(std::string german, bool withEnglish) : m_german(std::move(german)), m_withEnglish(withEnglish) {}
  std::string_view FindTable(const LCIDITEM& language) const override {
    if (language.code == CString(L"de-DE")) return m_german;
    if (language.code == CString(L"en-US") && m_withEnglish) return kEnglish;
    return {};
  }

 private:
  std::string m_german;
  bool m_withEnglish;
};

// Opens the store's map to the checks.
class Probe : public SLocale {
 public:
  using SLocale::SLocale;
  const StringMap& Map() const { return m_map; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string table(reinterpret_cast<const char*>(data), size);
  Probe german(std::make_shared<Tables>(table, false));
  german.SetLocale(L"de-DE");
  for (const auto& [key, text] : german.Map()) {
    CString normalised = key;
    normalised.MakeLower();
    normalised.Trim();
    FUZZ_CHECK(normalised == key, "a key was stored without being normalised: " + key.ToUtf8());
    // GetData takes a terminated text: a key holding a NUL cannot be asked for.
    if (key.str().find(L'\0') != std::wstring::npos) continue;
    FUZZ_CHECK(german.GetData(key) == text, "GetData does not find a stored key: " + key.ToUtf8());
  }

  Probe english(std::make_shared<Tables>(std::string(), true));
  english.SetLocale(L"en-US");
  Probe both(std::make_shared<Tables>(table, true));
  both.SetLocale(L"de-DE");
  for (const auto& [key, text] : german.Map()) {
    if (key.str().find(L'\0') != std::wstring::npos) continue;
    FUZZ_CHECK(both.GetData(key) == text, "English replaced the chosen language's text of " + key.ToUtf8());
  }
  for (const auto& [key, text] : english.Map()) {
    if (german.Map().count(key) || key.str().find(L'\0') != std::wstring::npos) continue;
    FUZZ_CHECK(both.GetData(key) == text, "English did not fill " + key.ToUtf8());
  }
  FUZZ_CHECK(both.Map().size() <= german.Map().size() + english.Map().size(), "keys came from nowhere");
  return 0;
}
