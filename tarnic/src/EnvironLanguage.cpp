// Language choice: the user's interface language from the locale
// environment, matched exactly against the language table.
#include <cstdlib>
#include <cwctype>
#include <string>

#include "tarnic/EnvironVar.h"
#include "tarnic/LanguageTable.h"

namespace {

constexpr const wchar_t* kFallbackCode = L"en-US";

// The locale name that names the interface language: the first entry of
// LANGUAGE, else the first set one of LC_ALL, LC_MESSAGES and LANG.
std::string InterfaceLocaleName() {
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string first(language);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return first;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

// "ll_CC.charset@modifier" -> "ll-CC"; empty for "C", "POSIX" and names
// without a country. Old language codes glibc still knows are mapped to
// the current ones.
std::wstring CultureCodeOf(const std::string& locale) {
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  size_t sep = name.find_first_of("_-");
  if (sep == std::string::npos) return {};
  std::string lang = name.substr(0, sep);
  std::string country = name.substr(sep + 1);
  if (lang.size() < 2 || lang.size() > 3 || country.size() != 2) return {};
  std::wstring code;
  for (char c : lang) code += static_cast<wchar_t>(std::towlower(static_cast<unsigned char>(c)));
  code += L'-';
  for (char c : country) code += static_cast<wchar_t>(std::towupper(static_cast<unsigned char>(c)));
  struct Alias {
    const wchar_t* old;
    const wchar_t* current;
  };
  static constexpr Alias kAliases[] = {{L"no-NO", L"nb-NO"}, {L"iw-IL", L"he-IL"}, {L"in-ID", L"id-ID"}};
  for (const auto& a : kAliases) {
    if (code == a.old) return a.current;
  }
  return code;
}

}  // namespace

CString EnvironVar::GetLanguageString() {
  std::wstring code = CultureCodeOf(InterfaceLocaleName());
  for (const auto& row : tarnic::LanguageTable()) {
    if (code == row.code) return CString(row.code);
  }
  return CString(kFallbackCode);
}
