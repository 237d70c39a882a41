/*
 * Holds a fixed table that pairs language numbers with tags, such as 1033 with en-US, and hands it
 * out as a read-only view.
 */
#include "tarnic/LanguageTable.h"

namespace tarnic {
namespace {

// Not in numeric order (14337 stands before 1026), so a search by number must scan the rows.
constexpr LanguageRow kLanguages[] = {
    {14337, L"ar-AE"}, {1026, L"bg-BG"}, {3076, L"zh-HK"}, {2052, L"zh-CN"}, {1028, L"zh-TW"},
    {1050, L"hr-HR"},  {1029, L"cs-CZ"}, {1030, L"da-DK"}, {1043, L"nl-NL"}, {2057, L"en-GB"},
    {1033, L"en-US"},  {1035, L"fi-FI"}, {3084, L"fr-CA"}, {1036, L"fr-FR"}, {1031, L"de-DE"},
    {1032, L"el-GR"},  {1037, L"he-IL"}, {1081, L"hi-IN"}, {1038, L"hu-HU"}, {1057, L"id-ID"},
    {1040, L"it-IT"},  {1041, L"ja-JP"}, {1042, L"ko-KR"}, {1086, L"ms-MY"}, {1044, L"nb-NO"},
    {1045, L"pl-PL"},  {1046, L"pt-BR"}, {2070, L"pt-PT"}, {1048, L"ro-RO"}, {1049, L"ru-RU"},
    {1051, L"sk-SK"},  {1060, L"sl-SI"}, {2058, L"es-MX"}, {1034, L"es-ES"}, {1053, L"sv-SE"},
    {1054, L"th-TH"},  {1055, L"tr-TR"}, {1058, L"uk-UA"}, {1066, L"vi-VN"}, {1063, L"lt-LT"},
    {1062, L"lv-LV"},  {1061, L"et-EE"},
};
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 42);

}  // namespace

// The span points at static storage: nothing is copied and it stays valid.
std::span<const LanguageRow> LanguageTable() { return kLanguages; }

}  // namespace tarnic
