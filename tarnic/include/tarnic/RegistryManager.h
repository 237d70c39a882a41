#pragma once
// RegistryManager: raw reads and writes of single values in the settings
// store (olvo::SettingsStore), with the byte-oriented calling convention
// the settings code is written against: the caller hands in a buffer and
// its size in bytes, and gets back the number of bytes read or written.
//
// Text values are wide strings; a wchar_t is 4 bytes here, so a text of n
// characters needs (n + 1) * 4 bytes of buffer, terminator included.
// Static members only; no state, any thread.
#include "olvo/cstring.h"
#include "olvo/settings_store.h"
#include "olvo/types.h"

// Roots of the key tree. The current user's keys are readable and writable;
// the machine-wide keys are a read-only view.
using HKEY = olvo::RegHive;
inline constexpr HKEY HKEY_CURRENT_USER = olvo::RegHive::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = olvo::RegHive::LocalMachine;

// Value types, by their usual numbers.
inline constexpr unsigned long REG_SZ = 1;
inline constexpr unsigned long REG_BINARY = 3;
inline constexpr unsigned long REG_DWORD = 4;

// Result codes stored through GetValue's result pointer.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;   // key or value missing
inline constexpr long ERROR_ACCESS_DENIED = 5;    // the store could not be written
inline constexpr long ERROR_MORE_DATA = 234;      // the value does not fit the buffer

class RegistryManager {
 public:
  RegistryManager() = delete;

  // Reads value `name` of `key` (current user) into `buffer` of `size`
  // bytes. Returns the number of bytes read, 0 on any failure; `result`
  // (when given) receives 0 or the error code. A missing value of an
  // existing key is written with the buffer's contents when `noCreate` is 0
  // (as a number when `size` is 4, as a text otherwise) as a default; the buffer is left
  // as it was, so the caller goes on with its default. A missing key is
  // never created by a read. A failed read leaves the buffer untouched.
  static unsigned long GetValue(CString key, CString name, void* buffer, unsigned long size, int noCreate,
                                long* result = nullptr);
  // The same under `root`. Machine-wide keys are never written.
  static unsigned long GetValue(HKEY root, CString key, CString name, void* buffer, unsigned long size,
                                int noCreate, long* result = nullptr);

  // Writers (current user). Each creates the key when needed and returns
  // the number of bytes written, 0 when the store could not be written.
  static unsigned long SetValue(CString key, CString name, CString text);
  static unsigned long SetValue(CString key, CString name, DWORD number);
  // `size` bytes of `data` as `type` (REG_SZ, REG_DWORD or REG_BINARY).
  static unsigned long SetValue(CString key, CString name, const void* data, unsigned long size, unsigned long type);
  // A default stored for the user to find (olvo::SettingsStore::
  // SetDefaultValue): never over another value, and held with the others
  // while the store holds defaults.
  static unsigned long SetDefaultValue(CString key, CString name, CString text);
  static unsigned long SetDefaultValue(CString key, CString name, const void* data, unsigned long size,
                                       unsigned long type);
};
