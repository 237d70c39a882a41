/*
 * Holds the interface's font table and turns its records into fonts for a given display scale.
 * InitFonts picks the family and text direction from the culture name, then fills g_fonts with one
 * record per table row. GetFont looks a record up by id, and CreateScaledFont builds the drawable
 * font on first use and keeps it in the record. The functions that change this shared state assert
 * the UI thread.
 */
#include "framework/SFont.h"

#include <map>

#include "TextEngine.h"
#include "framework/SDisplayScale.h"
#include "framework/ThreadCheck.h"

namespace {

CString g_family = L"Segoe UI";
int g_rightToLeft = 0;
std::map<int, SFontRecord*> g_fonts;  // owns the records
int g_scaledFontsMade = 0;

constexpr int kFirstId = 101;
constexpr int kLastId = 169;

// Row 101 is the 12-pixel normal font; from 102 on, pairs of normal and bold
// grow by one pixel from 7.
struct FontTable {
  SFontTableRow rows[kLastId - kFirstId + 1];
  FontTable() {
    rows[0] = {kFirstId, -12, FALSE};
    // Even ids are normal, odd ones bold: 102 and 103 are 7 pixels, 104 and 105 are 8, and 169 is
    // a bold 40.
    for (int id = 102; id <= kLastId; ++id)
      rows[id - kFirstId] = {id, -(7 + (id - 102) / 2), (id % 2) ? TRUE : FALSE};
  }
};

}  // namespace

SFontRecord::SFontRecord(const CString& family, int height, int weight, BOOL underline) {
  logFont.lfHeight = height;
  logFont.lfWeight = weight;
  logFont.lfUnderline = underline ? 1 : 0;
  logFont.lfQuality = 0;
  logFont.lfCharSet = 0;
  logFont.lfFaceName = family;
}

SFontRecord::~SFontRecord() = default;

CString GetFontFaceForLocale(const CString& cultureName) {
  if (cultureName.Find(L"ko-KR") >= 0) return L"Malgun Gothic";
  if (cultureName.Find(L"zh-TW") >= 0 || cultureName.Find(L"zh-CN") >= 0 || cultureName.Find(L"zh-HK") >= 0)
    return L"SimSun";
  if (cultureName.Find(L"ja-JP") >= 0) return L"Meiryo UI";
  return L"Segoe UI";
}

void SetRightToLeftForLocale(const CString& cultureName) {
  OLVO_ASSERT_UI_THREAD();
  g_rightToLeft = (cultureName.Find(L"ar-AE") >= 0 || cultureName.Find(L"he-IL") >= 0) ? 1 : 0;
}

int GetRightToLeft() { return g_rightToLeft; }
CString GetFontFamily() { return g_family; }

void InitFonts(const CString& cultureName) {
  OLVO_ASSERT_UI_THREAD();
  // Must be set before CreateFonts, which reads g_family for each record. Records already in the
  // table keep their family, so a change of culture needs ReleaseFonts first.
  g_family = GetFontFaceForLocale(cultureName);
  SetRightToLeftForLocale(cultureName);
  static const FontTable table;
  CreateFonts(table.rows, kLastId - kFirstId + 1, FALSE);
}

BOOL CreateFonts(const SFontTableRow* rows, int count, BOOL skipExisting) {
  OLVO_ASSERT_UI_THREAD();
  if (count < 1 || !rows) return FALSE;
  for (int i = 0; i < count; ++i) {
    const SFontTableRow& row = rows[i];
    if (g_fonts.count(row.id)) {
      // Without skipExisting the first id already present ends the call, and rows added before it
      // stay in the table.
      if (!skipExisting) return FALSE;
      continue;
    }
    g_fonts[row.id] = CreateFontRecord(g_family, row.height, row.bold ? 700 : 400, FALSE);
  }
  return TRUE;
}

SFontRecord* GetFont(int fontId) {
  OLVO_ASSERT_UI_THREAD();
  auto it = g_fonts.find(fontId);
  return it == g_fonts.end() ? nullptr : it->second;
}

void ReleaseFonts() {
  OLVO_ASSERT_UI_THREAD();
  // Deleting a record also frees the scaled font it owns, so pointers obtained from GetFont or
  // CreateScaledFont must not be used afterwards.
  for (auto& entry : g_fonts) delete entry.second;
  g_fonts.clear();
}

SFontRecord* CreateFontRecord(const CString& family, int height, int weight, BOOL underline) {
  return new SFontRecord(family, height, weight, underline);
}

SFontRecord* CreateFontRecord(int height, int weight, BOOL underline) {
  return CreateFontRecord(g_family, height, weight, underline);
}

// The result belongs to the record. It stays valid until a call with a different scale replaces it
// or the record is deleted, so callers must neither delete it nor keep it across a scale change.
SScaledFont* CreateScaledFont(SFontRecord* record, double scale) {
  OLVO_ASSERT_UI_THREAD();
  if (!record) return nullptr;
  // Zero means "as before": the record's last scale, or the current UI scale if it has none yet.
  if (scale == 0) scale = record->scale != 0 ? record->scale : GetUIScale();
  if (record->font && scale == record->scale) return record->font.get();
  record->font.reset();
  record->font = std::make_unique<SScaledFont>(record->logFont, scale);
  record->scale = scale;
  ++g_scaledFontsMade;
  return record->font.get();
}

int ScaledFontPixelSize(int height, double scale) {
  const double magnitude = height < 0 ? -static_cast<double>(height) : static_cast<double>(height);
  // Shrunk (a window too large for its screen) in proportion: the texts
  // then keep within the boxes laid out for them, which shrink as much.
  if (scale < 1) return static_cast<int>(magnitude * scale);
  // Enlarged text grows by only 90% of the extra scale: height -12 at 2.0 gives 12 * 1.9 = 22.8,
  // truncated to 22. Below 1, the branch above gives 10 for 12 at 0.875.
  return static_cast<int>(magnitude * (1 + 0.9 * (scale - 1)));
}

int GetScaledFontCreationCount() { return g_scaledFontsMade; }

CString MapFontFamily(const CString& windowsFamily) {
  // The Windows families the interface names, mapped to the Noto and DejaVu
  // families the set-up installs; fontconfig picks the first one present
  // and falls back per character (Arabic, Thai, Hebrew ...) from there.
  static const struct {
    const wchar_t* windows;
    const wchar_t* installed;
  } kMap[] = {
      {L"Segoe UI", L"Noto Sans, DejaVu Sans, sans-serif"},
      {L"Malgun Gothic", L"Noto Sans CJK KR, Noto Sans, DejaVu Sans, sans-serif"},
      {L"SimSun", L"Noto Sans CJK SC, Noto Sans, DejaVu Sans, sans-serif"},
      {L"Meiryo UI", L"Noto Sans CJK JP, Noto Sans, DejaVu Sans, sans-serif"},
  };
  for (const auto& m : kMap)
    if (windowsFamily.CompareNoCase(m.windows) == 0) return m.installed;
  if (windowsFamily.IsEmpty()) return L"sans-serif";
  // An unlisted family is still tried first, with sans-serif as the fallback.
  return windowsFamily + L", sans-serif";
}
