#pragma once
// The string store: every user-visible text of the programs, by key, in the
// chosen language, with the US English text standing in for each key the
// language lacks. One store exists per process (AfxGetLocale); it is filled
// once at start-up and only read afterwards, so lookups may come from any
// thread as long as no SetLocale or ExitLocale runs at the same time.
#include <map>
#include <memory>
#include <span>

#include "olvo/cstring.h"
#include "olvo/types.h"
#include "virelle/IStringTableProvider.h"

// One row of the language table.
struct LCIDITEM {
  CString code;        // culture code, "en-US"
  int resourceId = 0;  // id of the language's string table
  CString nativeName;  // the language's own name
  int lcid = 0;
};

// The 42 languages, in their fixed order (lookups by code stop at the first
// row that matches).
std::span<const LCIDITEM, 42> VirelleLanguageTable();

class SLocale {
 public:
  using tagLCID = LCID;
  // Keys lower-cased and trimmed, ordered by their characters.
  using StringMap = std::map<CString, CString>;

  SLocale();
  // Reads its tables from `tables` instead of the library's own.
  explicit SLocale(std::shared_ptr<const IStringTableProvider> tables);
  SLocale(const SLocale& other) = default;
  SLocale& operator=(const SLocale& other) = default;
  virtual ~SLocale() = default;

  // Chooses the first row whose code contains `code` (US English when none
  // does), loads its table and fills the keys it lacks from US English.
  // Keys already in the store keep their texts.
  void SetLocale(const wchar_t* code);
  void SetLocale(tagLCID lcid);
  // Deletes the process-wide store, whichever object it is called on.
  void ExitLocale();

  // The first row whose code contains `code`, or null.
  const LCIDITEM* GetLcid(const wchar_t* code) const;
  // The row of that index (0 to 41), or null.
  const LCIDITEM* GetLcid(int index) const;
  // The LCID of the first row whose code contains `code`; 1033 when none.
  static LCID StrLCIDToLCID(const wchar_t* code);

  // The text of `key` (case and surrounding blanks ignored), or empty.
  CString GetData(const wchar_t* key) const;

 protected:
  // Adds the texts of the table of `lcid` to `target`; an LCID outside the
  // table, a missing table or one that does not parse adds nothing.
  void LoadDatas(StringMap& target, LCID lcid) const;

  StringMap m_map;

 private:
  static void Insert(StringMap& target, CString key, const CString& text);

  std::shared_ptr<const IStringTableProvider> m_tables;
};

// The process-wide store, created empty on the first call (and again after
// ExitLocale).
SLocale* AfxGetLocale();
