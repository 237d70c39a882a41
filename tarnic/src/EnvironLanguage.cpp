// Language choice: the user's interface language from the locale
// environment, matched exactly against the language table.
#include <cstdlib>
#include <cwctype>
#include <string>

#include "tarnic/EnvironVar.h"
#include "tarnic/LanguageTable.h"

namespace {

constexpr const wchar_t* kFallbackCode = L"en-US";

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

// The table's row for a locale name, or null.
const wchar_t* RowCodeOf(const std::string& locale) {
  const std::wstring code = CultureCodeOf(locale);
  if (code.empty()) return nullptr;
  for (const auto& row : tarnic::LanguageTable()) {
    if (code == row.code) return row.code;
  }
  return nullptr;
}

}  // namespace

CString EnvironVar::GetLanguageString() {
  // LANGUAGE is the user's list of preferred languages, tried in order as
  // gettext does. An entry naming no row of the table ("de", "de_CH") passes
  // on to the next one, and a list with none at all to the locale below:
  // LANGUAGE=de with LANG=de_DE.UTF-8 is German, not English.
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    const std::string list(language);
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (const wchar_t* code = RowCodeOf(list.substr(start, end - start))) return CString(code);
      start = end + 1;
    }
  }
  // Else the locale of messages: the first set one of these.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) {
      const wchar_t* code = RowCodeOf(value);
      return CString(code ? code : kFallbackCode);
    }
  }
  return CString(kFallbackCode);
}
