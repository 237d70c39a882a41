/*
 * Gives the fixed list that turns a culture code, an LCID or an index into a language. SLocale's
 * searches walk it from the top and stop at the first hit, so the order of the rows decides what a
 * partial code means. The 1033 row has to stay: SetLocale falls back to it and fills the gaps of
 * other languages from it.
 */
#include "virelle/SLocale.h"

#include <array>

// Codes match by containment, case included: "en" lands on en-GB (2057), which stands before
// en-US, and "EN-us" on nothing. GetLcid(10) is en-US, so moving a row changes indexes too.
std::span<const LCIDITEM, 42> VirelleLanguageTable() {
  // Function-local, so it exists before any caller's static initialiser
  // asks for it.
  static const std::array<LCIDITEM, 42> kTable = {{
      {L"ar-AE", 5000, L"العربية", 14337},
      {L"bg-BG", 5001, L"Български език", 1026},
      {L"zh-HK", 5040, L"中文(香港繁體)", 3076},
      {L"zh-CN", 5039, L"中文(简体)", 2052},
      {L"zh-TW", 5041, L"中文(台灣繁體)", 1028},
      {L"hr-HR", 5015, L"Hrvatski", 1050},
      {L"cs-CZ", 5002, L"Čeština", 1029},
      {L"da-DK", 5003, L"Dansk", 1030},
      {L"nl-NL", 5025, L"Nederlands", 1043},
      {L"en-GB", 5006, L"English (UK)", 2057},
      {L"en-US", 5029, L"English (US)", 1033},
      {L"fi-FI", 5010, L"suomi", 1035},
      {L"fr-CA", 5011, L"Français(Canada)", 3084},
      {L"fr-FR", 5012, L"Français(France)", 1036},
      {L"de-DE", 5004, L"Deutsch", 1031},
      {L"el-GR", 5005, L"Ελληνικά", 1032},
      {L"he-IL", 5013, L"עברית", 1037},
      {L"hi-IN", 5014, L"हिन्दी", 1081},
      {L"hu-HU", 5016, L"Magyar", 1038},
      {L"id-ID", 5017, L"Bahasa Indonesia", 1057},
      {L"it-IT", 5018, L"Italiano", 1040},
      {L"ja-JP", 5019, L"日本語", 1041},
      {L"ko-KR", 5020, L"한글", 1042},
      {L"ms-MY", 5023, L"Bahasa Malaysia", 1086},
      {L"nb-NO", 5024, L"Norsk", 1044},
      {L"pl-PL", 5026, L"Polski", 1045},
      {L"pt-BR", 5027, L"Português (Brasil)", 1046},
      {L"pt-PT", 5028, L"Português(Portugal)", 2070},
      {L"ro-RO", 5030, L"Română", 1048},
      {L"ru-RU", 5031, L"Русский", 1049},
      {L"sk-SK", 5032, L"Slovenský", 1051},
      {L"sl-SI", 5033, L"Slovenščina", 1060},
      {L"es-MX", 5008, L"Español (Latino America)", 2058},
      {L"es-ES", 5007, L"Español", 1034},
      {L"sv-SE", 5034, L"Svenska", 1053},
      {L"th-TH", 5035, L"ภาษาไทย", 1054},
      {L"tr-TR", 5036, L"Türkçe", 1055},
      {L"uk-UA", 5037, L"українська", 1058},
      {L"vi-VN", 5038, L"Tiếng Việt", 1066},
      {L"lt-LT", 5021, L"Lietuvių", 1063},
      {L"lv-LV", 5022, L"Latviešu", 1062},
      {L"et-EE", 5009, L"Eesti", 1061},
  }};
  // The span points into the static array, so the row pointers GetLcid returns outlive the call.
  return std::span<const LCIDITEM, 42>(kTable);
}
