/*
 * Holds settings as named sections of key and text pairs, read from an XML file and completed from
 * a document built into the program. Load fills the sections, and defaults only fill gaps, because
 * adding never replaces what is already there. The static helpers work on one shared instance that
 * AfxGetSetting creates on first use, and a changed value is written back to the file at once.
 * Section pointers handed out belong to the store and end with the section or with ExitSetting.
 */
#include "tarnic/SSetting.h"

#include <tinyxml.h>

#include <climits>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>

#include "olvo/file_safety.h"
#include "olvo/mutex.h"
#include "TinyXmlParse.h"
#include "olvo/resources.h"
#include "tarnic/Log.h"

namespace {

// Guards the pointer g_setting, not the sections of the object it points to.
olvo::Mutex g_settingLock;
SSetting* g_setting OLVO_GUARDED_BY(g_settingLock) = nullptr;

// The built-in document: the program's settings (0) or the backup and
// synchronisation settings (anything else). Null only if the build lost it.
const olvo::EmbeddedResource* BuiltInDocument(int which) {
  return olvo::FindEmbeddedResource(which == 0 ? "tarnic/setting_default.xml" : "tarnic/setting_backup_sync.xml");
}

CString NameOf(const TiXmlElement* element) { return CString::FromUtf8(element->Value()); }

// A section element's keys in document order; a repeated key keeps its first
// value. A key's value is the text of its first child, else empty.
SettingChild ReadSection(const TiXmlElement* section) {
  SettingChild child;
  for (const TiXmlElement* key = section->FirstChildElement(); key; key = key->NextSiblingElement()) {
    // Only the first child counts, so a key that starts with a comment or a nested element reads
    // as empty even if text follows.
    const TiXmlNode* first = key->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    child.Add(NameOf(key), text ? CString::FromUtf8(text->Value()) : CString());
  }
  return child;
}

}  // namespace

// ---- SettingChild ----------------------------------------------------------

void SettingChild::Add(const wchar_t* key, const wchar_t* value) {
  // try_emplace leaves an existing key alone. Both the first-value rule in ReadSection and the
  // merging of defaults in LoadMerge depend on this.
  m_values.try_emplace(CString(key), CString(value));
}

int SettingChild::Remove(const wchar_t* key) { return m_values.erase(CString(key)) ? TRUE : FALSE; }

int SettingChild::IsFind(const wchar_t* key) const { return m_values.count(CString(key)) ? TRUE : FALSE; }

CString SettingChild::GetValue(const wchar_t* key) const {
  auto it = m_values.find(CString(key));
  return it == m_values.end() ? CString() : it->second;
}

// Changes existing keys only; an unknown key gives FALSE and is not created.
int SettingChild::Update(const wchar_t* key, const wchar_t* value) {
  auto it = m_values.find(CString(key));
  if (it == m_values.end()) return FALSE;
  it->second = CString(value);
  return TRUE;
}

void SettingChild::Copy(const SettingChild& other) { m_values = other.m_values; }

// ---- SSetting ----------------------------------------------------------------

SSetting* AfxGetSetting() {
  olvo::MutexLock guard(g_settingLock);
  if (!g_setting) g_setting = new SSetting;
  return g_setting;
}

void SSetting::ExitSetting() {
  SSetting* doomed = nullptr;
  {
    // The pointer is detached under the lock and the object deleted after it is released. A later
    // AfxGetSetting then creates a fresh instance, which needs its own Load.
    olvo::MutexLock guard(g_settingLock);
    doomed = g_setting;
    g_setting = nullptr;
  }
  delete doomed;
}

// Returns 1 when the file was read and 0 when only the built-in defaults are in use. Sections
// already present win over the file, so a true reload needs ClearList first.
int SSetting::Load(const wchar_t* path, int which) {
  const CString widePath(path);
  const std::string file = widePath.ToUtf8();
  std::error_code ec;
  bool created = false;
  if (!file.empty() && !std::filesystem::exists(file, ec)) {
    const olvo::EmbeddedResource* builtIn = BuiltInDocument(which);
    created = olvo::filesafety::WriteFileAtomically(file, builtIn ? builtIn->Text() : std::string_view());
  }
  // Set before reading, so Save has its target even when loading falls back to the defaults.
  m_path = widePath;

  std::string text;
  TiXmlDocument doc;
  if (!olvo::filesafety::ReadWholeFile(file, text) || !tarnic::ParseXml(doc, text, true)) {
    // Never let a later Save overwrite what the user had: move it aside and
    // carry on with the defaults.
    if (!file.empty() && std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      const std::string aside = olvo::filesafety::SetFileAside(file);
      if (aside.empty()) {
        TLOG(3, L"settings file %s cannot be read or parsed and cannot be set aside; using the built-in defaults",
             widePath);
      } else {
        TLOG(3, L"settings file %s cannot be read or parsed; set aside as %s, using the built-in defaults", widePath,
             CString::FromUtf8(aside));
      }
    } else {
      TLOG(3, L"settings file %s is missing and cannot be created; using the built-in defaults", widePath);
    }
    LoadMerge(which);
    return 0;
  }

  for (const TiXmlElement* section = doc.RootElement()->FirstChildElement(); section;
       section = section->NextSiblingElement()) {
    // A section without keys is passed over here; LoadMerge can still supply it.
    if (section->FirstChildElement()) Add(NameOf(section), ReadSection(section));
  }
  // A file just created holds the built-in document itself, so there is nothing to merge.
  if (!created) LoadMerge(which);
  return 1;
}

void SSetting::LoadMerge(int which) {
  const olvo::EmbeddedResource* builtIn = BuiltInDocument(which);
  TiXmlDocument doc;
  if (!builtIn || !tarnic::ParseXml(doc, builtIn->Text(), false)) return;
  for (const TiXmlElement* section = doc.RootElement()->FirstChildElement(); section;
       section = section->NextSiblingElement()) {
    auto& slot = m_sections[NameOf(section)];
    if (!slot) slot = std::make_unique<SettingChild>();
    // Add keeps the stored value of a key the section already has.
    const SettingChild defaults = ReadSection(section);
    // With width=5 stored and defaults width=9 and height=3, the section ends up with width=5 and
    // height=3.
    for (const auto& [key, value] : defaults.Values()) slot->Add(key, value);
  }
}

int SSetting::Save() {
  // The path is empty until Load has been given one, and there is nowhere to write.
  if (m_path.IsEmpty()) return 0;
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
  auto* root = new TiXmlElement("Setting");
  // LinkEndChild passes ownership to the parent, so doc frees the whole tree. The tree is rebuilt
  // from the maps, so comments in the user's file are not carried over.
  doc.LinkEndChild(root);
  for (const auto& [name, child] : m_sections) {
    auto* section = new TiXmlElement(name.ToUtf8());
    for (const auto& [key, value] : child->Values()) {
      auto* element = new TiXmlElement(key.ToUtf8());
      element->LinkEndChild(new TiXmlText(value.ToUtf8()));
      section->LinkEndChild(element);
    }
    root->LinkEndChild(section);
  }
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return olvo::filesafety::WriteFileAtomically(m_path.ToUtf8(), printer.Str()) ? 1 : 0;
}

void SSetting::Add(const wchar_t* name, const SettingChild& child) {
  auto& slot = m_sections[CString(name)];
  // A section that already exists stays as it is; child is then ignored, not merged.
  if (!slot) slot = std::make_unique<SettingChild>(child);
}

int SSetting::Remove(const wchar_t* name) { return m_sections.erase(CString(name)) ? TRUE : FALSE; }

void SSetting::ClearList() {
  m_sections.clear();
  m_lastVisited.reset();
}

SettingChild* SSetting::GetFirstPosition() {
  m_lastVisited.reset();
  return GetNext();
}

SettingChild* SSetting::GetNext() {
  // The cursor is kept by name, so removing sections during an iteration
  // never leaves it dangling.
  auto it = m_lastVisited ? m_sections.upper_bound(*m_lastVisited) : m_sections.begin();
  // With the cursor on "B", the search resumes at the first name after "B", whether or not "B"
  // still exists. At the end the cursor stays put, so further calls also return null.
  if (it == m_sections.end()) return nullptr;
  m_lastVisited = it->first;
  return it->second.get();
}

SettingChild* SSetting::GetSettingChild(const wchar_t* name) const {
  auto it = m_sections.find(CString(name));
  return it == m_sections.end() ? nullptr : it->second.get();
}

SettingChild* SSetting::GetSettingChildNode(const CString& section) {
  return AfxGetSetting()->GetSettingChild(section);
}

BOOL SSetting::GetSettingValue(const CString& section, const CString& key, CString* value) {
  SettingChild* child = AfxGetSetting()->GetSettingChild(section);
  if (!child) return FALSE;
  // TRUE means that the section exists; a missing key yields an empty text.
  if (value) *value = child->GetValue(key);
  return TRUE;
}

BOOL SSetting::GetSettingValue(const CString& section, const CString& key, int* value) {
  SettingChild* child = AfxGetSetting()->GetSettingChild(section);
  if (!child) return FALSE;
  const CString text = child->GetValue(key);
  // A missing or empty value leaves *value untouched, so the caller can preset a default.
  if (!text.IsEmpty() && value) {
    // Reads leading digits and clamps to the range of int: "12px" gives 12, "9999999999" gives
    // INT_MAX and text without a number gives 0.
    long long n = std::wcstoll(text.GetString(), nullptr, 10);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = static_cast<int>(n);
  }
  return TRUE;
}

BOOL SSetting::UpdateSettingValue(const CString& section, const CString& key, const CString& value) {
  SSetting* store = AfxGetSetting();
  SettingChild* child = store->GetSettingChild(section);
  // An unknown section or key returns before Save, leaving the file alone. If Save fails, the new
  // value still stays in memory.
  if (!child || !child->Update(key, value)) return FALSE;
  return store->Save();
}

BOOL SSetting::UpdateSettingValue(const CString& section, const CString& key, int value) {
  CString text;
  text.Format(L"%d", value);
  return UpdateSettingValue(section, key, text);
}
