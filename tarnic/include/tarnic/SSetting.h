#pragma once
// The settings file "setting.xml": named sections of key/value texts kept in
// memory, read from and written back to an XML file
//   <?xml version="1.0" encoding="utf-8"?>
//   <Setting><Section><Key>value</Key>...</Section>...</Setting>
// The file is created from a built-in default document when missing, and the
// defaults of newer versions are added to an older file as it is loaded.
//
// Keeping the user's file safe:
// - Save replaces the file atomically: a save interrupted at any point
//   leaves the previous file intact.
// - A file that cannot be read or parsed is renamed to
//   "setting.xml.corrupt-<timestamp>", a log line says so, and the store is
//   filled with the built-in defaults; nothing overwrites the damaged file.
//
// One store exists per process (AfxGetSetting). Apart from creating and
// deleting that store, nothing is locked: use it from one thread at a time.
#include <map>
#include <memory>
#include <optional>

#include "olvo/cstring.h"
#include "olvo/types.h"

// One section: keys and values, ordered by key (exact, case-sensitive).
class SettingChild {
 public:
  // Inserts the pair; an existing key keeps its value.
  void Add(const wchar_t* key, const wchar_t* value);
  // TRUE when the key existed (it is removed).
  int Remove(const wchar_t* key);
  int IsFind(const wchar_t* key) const;
  // The value; empty when the key is missing.
  CString GetValue(const wchar_t* key) const;
  // Sets the value of an existing key (TRUE); a missing key is not added
  // (FALSE).
  int Update(const wchar_t* key, const wchar_t* value);
  // Replaces all pairs by those of `other`.
  void Copy(const SettingChild& other);

  const std::map<CString, CString>& Values() const { return m_values; }

 private:
  std::map<CString, CString> m_values;
};

class SSetting {
 public:
  SSetting() = default;
  SSetting(const SSetting&) = delete;
  SSetting& operator=(const SSetting&) = delete;

  // Reads the file at `path`; `which` chooses the built-in document used to
  // create a missing file and to complete an older one (0: the program's
  // settings, anything else: backup and synchronisation settings).
  // Returns 1 when the file was read, 0 when it could not be read or parsed
  // (the store then holds the built-in defaults and the damaged file is set
  // aside). Sections are added beside those the store already holds.
  int Load(const wchar_t* path, int which);
  // Writes every section to the path of the last Load; 1 on success.
  int Save();
  // Deletes the process-wide store without saving, whatever object it is
  // called on.
  void ExitSetting();

  // Adds a copy of `child` under `name`; an existing section stays as it is.
  void Add(const wchar_t* name, const SettingChild& child);
  int Remove(const wchar_t* name);
  void ClearList();

  // Iteration in name order; null after the last section.
  SettingChild* GetFirstPosition();
  SettingChild* GetNext();

  SettingChild* GetSettingChild(const wchar_t* name) const;

  // These always work on the process-wide store.
  SettingChild* GetSettingChildNode(const CString& section);
  // TRUE when the section exists; `value` gets the key's value (empty when
  // the key is missing).
  BOOL GetSettingValue(const CString& section, const CString& key, CString* value);
  // TRUE when the section exists; a non-empty value is converted to `value`
  // (leading digits, 0 for text that is not a number).
  BOOL GetSettingValue(const CString& section, const CString& key, int* value);
  // Sets an existing key of an existing section and saves; FALSE otherwise.
  BOOL UpdateSettingValue(const CString& section, const CString& key, const CString& value);
  BOOL UpdateSettingValue(const CString& section, const CString& key, int value);

  const CString& GetPath() const { return m_path; }

 private:
  void LoadMerge(int which);

  std::map<CString, std::unique_ptr<SettingChild>> m_sections;
  std::optional<CString> m_lastVisited;  // cursor: name of the last section returned
  CString m_path;
};

// The process-wide store, created empty on the first call.
SSetting* AfxGetSetting();
