#pragma once
// The framework's font table. Widgets never create fonts: they name one by a
// font id (101 to 169) and draw or measure with the record the table keeps
// for it. All records share one family, chosen from the user-interface
// language, which also decides whether the interface runs right to left.
//
// User-interface thread only (debug builds check it); nothing here is
// locked.
#include <memory>

#include "olvo/cstring.h"
#include "olvo/types.h"

// The design-size description of a font (the scaled font is made from it).
struct SLogFont {
  LONG lfHeight = 0;  // negative: character height in pixels at scale 1.0
  LONG lfWeight = 0;  // 400 normal, 700 bold
  BYTE lfUnderline = 0;
  BYTE lfQuality = 0;
  BYTE lfCharSet = 0;
  CString lfFaceName;
};

// A font made for one scale: the text engine's description of it. Opaque
// outside the drawing code.
class SScaledFont;

class SFontRecord {
 public:
  SFontRecord(const CString& family, int height, int weight, BOOL underline);
  ~SFontRecord();
  SFontRecord(const SFontRecord&) = delete;
  SFontRecord& operator=(const SFontRecord&) = delete;

  std::unique_ptr<SScaledFont> font;  // null until first needed
  double scale = 0.0;                 // the scale `font` was made for
  SLogFont logFont;
};

// One row of a font table.
struct SFontTableRow {
  int id;
  int height;
  BOOL bold;
};

// "Segoe UI" unless the culture name names Korean, Chinese or Japanese.
CString GetFontFaceForLocale(const CString& cultureName);
// Sets the right-to-left flag from the culture name (Arabic, Hebrew).
void SetRightToLeftForLocale(const CString& cultureName);
// 1 when the user-interface language is written right to left.
int GetRightToLeft();
// The family new records are made with.
CString GetFontFamily();

// Starts loading the system's font configuration in the background (some
// 100 ms on a loaded machine), so that the first text measured need not
// wait for it: called first thing, it loads while the program sets itself
// up. Any thread; only the first call does anything.
void StartLoadingFonts();
// Sets family and direction from the language, then fills the table (ids
// 101 to 169). A second call without ReleaseFonts keeps the records.
void InitFonts(const CString& cultureName);
// Adds records for the rows; FALSE for an empty table or, unless `skipExisting`,
// at the first id that already has a record.
BOOL CreateFonts(const SFontTableRow* rows, int count, BOOL skipExisting);
// The record of a font id, null when the table has none. Owned by the table.
SFontRecord* GetFont(int fontId);
// Deletes every record.
void ReleaseFonts();
// A record outside the table, in the framework's family; the caller owns it.
SFontRecord* CreateFontRecord(const CString& family, int height, int weight, BOOL underline);
SFontRecord* CreateFontRecord(int height, int weight, BOOL underline);

// The font to draw the record's text with at `scale` (0: the scale the record
// was last used with, or the display scale). Fonts grow by 90 % of the
// scale's increase. The record keeps ownership; a font for another scale
// replaces it.
SScaledFont* CreateScaledFont(SFontRecord* record, double scale);

// The pixel size of a font of that design height drawn at `scale`:
// |height| x (1 + 0.9 x (scale - 1)), truncated (-12 at 2.0 gives 22);
// below 1.0, |height| x scale, truncated (-12 at 0.75 gives 9).
int ScaledFontPixelSize(int height, double scale);

// The installed families a Windows family name stands for, best first, as
// one comma-separated list for the text engine.
CString MapFontFamily(const CString& windowsFamily);

// How many times CreateScaledFont made a new font (tests and diagnostics).
int GetScaledFontCreationCount();
