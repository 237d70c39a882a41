#include "virelle/SLocale.h"

#include <atomic>
#include <string>

#include <tinyxml.h>

#include "olvo/mutex.h"
#include "olvo/tinyxml_parse.h"
#include "olvo/utf.h"

namespace {

constexpr LCID kUsEnglish = 1033;

olvo::Mutex g_storeLock;                 // guards creating and deleting the store
std::atomic<SLocale*> g_store{nullptr};  // the process-wide store

bool CodeContains(const LCIDITEM& row, const wchar_t* code) {
  return row.code.str().find(code ? code : L"") != std::wstring::npos;
}

const LCIDITEM* RowByCode(const wchar_t* code) {
  for (const LCIDITEM& row : VirelleLanguageTable()) {
    if (CodeContains(row, code)) return &row;
  }
  return nullptr;
}

const LCIDITEM* RowByLcid(LCID lcid) {
  for (const LCIDITEM& row : VirelleLanguageTable()) {
    if (static_cast<LCID>(row.lcid) == lcid) return &row;
  }
  return nullptr;
}

CString NormalizedKey(CString key) {
  key.MakeLower();
  key.Trim();
  return key;
}

}  // namespace

SLocale::SLocale() : SLocale(EmbeddedStringTables()) {}

SLocale::SLocale(std::shared_ptr<const IStringTableProvider> tables)
    : m_tables(tables ? std::move(tables) : EmbeddedStringTables()) {}

void SLocale::SetLocale(const wchar_t* code) {
  const LCIDITEM* row = RowByCode(code);
  SetLocale(row ? static_cast<tagLCID>(row->lcid) : kUsEnglish);
}

void SLocale::SetLocale(tagLCID lcid) {
  StringMap english;
  if (lcid != kUsEnglish) LoadDatas(english, kUsEnglish);
  LoadDatas(m_map, lcid);
  // The chosen language wins; English only fills what it lacks.
  m_map.merge(english);
}

void SLocale::ExitLocale() {
  SLocale* store;
  {
    olvo::MutexLock guard(g_storeLock);
    store = g_store.exchange(nullptr, std::memory_order_acq_rel);
  }
  delete store;  // may be this object: nothing below touches it
}

const LCIDITEM* SLocale::GetLcid(const wchar_t* code) const { return RowByCode(code); }

const LCIDITEM* SLocale::GetLcid(int index) const {
  auto table = VirelleLanguageTable();
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
  return &table[static_cast<size_t>(index)];
}

LCID SLocale::StrLCIDToLCID(const wchar_t* code) {
  const LCIDITEM* row = RowByCode(code);
  return row ? static_cast<LCID>(row->lcid) : kUsEnglish;
}

CString SLocale::GetData(const wchar_t* key) const {
  auto it = m_map.find(NormalizedKey(CString(key)));
  return it == m_map.end() ? CString() : it->second;
}

void SLocale::LoadDatas(StringMap& target, LCID lcid) const {
  const LCIDITEM* row = RowByLcid(lcid);
  if (!row) return;
  const std::string_view table = m_tables->FindTable(*row);
  if (!table.data()) return;
  // TinyXML wants a terminated buffer, which a view need not be. It can
  // also step a few bytes past the end of its text (a multi-byte character
  // cut short by the end is taken whole, the end marker of a quoted value
  // or a text is stepped over without looking): zeros after the table keep
  // those reads inside the buffer, as Tarnic's XML entry point does.
  std::string buffer(table);
  buffer.append(8, '\0');

  // Texts keep their blanks and line breaks as stored.
  TiXmlDocument document;
  olvo::ParseTinyXml(document, buffer.c_str(), false);
  if (document.Error()) return;
  const TiXmlElement* root = document.RootElement();
  if (!root) return;

  for (const TiXmlElement* data = root->FirstChildElement(); data; data = data->NextSiblingElement()) {
    if (data->ValueStr() != "data") continue;
    CString key;
    for (const TiXmlAttribute* a = data->FirstAttribute(); a; a = a->Next()) {
      if (CString::FromUtf8(a->Name()).CompareNoCase(L"name") == 0) {
        key = CString::FromUtf8(a->ValueStr());
        break;
      }
    }
    for (const TiXmlElement* value = data->FirstChildElement(); value; value = value->NextSiblingElement()) {
      if (value->ValueStr() != "value") continue;
      CString text;
      const TiXmlNode* first = value->FirstChild();
      if (first && first->ToText()) text = CString::FromUtf8(first->ValueStr());
      Insert(target, key, text);
    }
  }
}

void SLocale::Insert(StringMap& target, CString key, const CString& text) {
  target.emplace(NormalizedKey(std::move(key)), text);
}

SLocale* AfxGetLocale() {
  SLocale* store = g_store.load(std::memory_order_acquire);
  if (store) return store;
  olvo::MutexLock guard(g_storeLock);
  store = g_store.load(std::memory_order_relaxed);
  if (!store) {
    store = new SLocale();
    g_store.store(store, std::memory_order_release);
  }
  return store;
}
