#include "tarnic/RegistryManager.h"

#include <cstring>
#include <vector>

namespace {

void SetResult(long* result, long code) {
  if (result) *result = code;
}

// Copies a stored value into the caller's buffer as its bytes would lie in
// memory. Returns the byte count, or 0 with ERROR_MORE_DATA when it does
// not fit (the buffer is then untouched).
unsigned long CopyOut(const olvo::RegValue& value, void* buffer, unsigned long size, long* result) {
  const void* src = nullptr;
  size_t bytes = 0;
  DWORD number = 0;
  switch (value.type) {
    case olvo::RegType::String:
      src = value.text.c_str();
      bytes = (value.text.size() + 1) * sizeof(wchar_t);
      break;
    case olvo::RegType::Dword:
      number = value.dword;
      src = &number;
      bytes = sizeof number;
      break;
    case olvo::RegType::Binary:
      src = value.bytes.data();
      bytes = value.bytes.size();
      break;
  }
  if (bytes > size || (bytes > 0 && buffer == nullptr)) {
    SetResult(result, ERROR_MORE_DATA);
    return 0;
  }
  if (bytes > 0) std::memcpy(buffer, src, bytes);
  SetResult(result, ERROR_SUCCESS);
  return static_cast<unsigned long>(bytes);
}

}  // namespace

unsigned long RegistryManager::GetValue(CString key, CString name, void* buffer, unsigned long size, int noCreate,
                                        long* result) {
  return GetValue(HKEY_CURRENT_USER, key, name, buffer, size, noCreate, result);
}

unsigned long RegistryManager::GetValue(HKEY root, CString key, CString name, void* buffer, unsigned long size,
                                        int noCreate, long* result) {
  // One reading of the file answers both questions.
  const auto found = olvo::SettingsStore::ForCurrentUser().Find(root, key.str(), name.str());
  if (!found.keyExists) {
    SetResult(result, ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (found.value) return CopyOut(*found.value, buffer, size, result);

  // The value is missing: store the caller's default so that the setting
  // shows up for the user to edit. Machine-wide keys are read-only.
  if (noCreate == 0 && root == HKEY_CURRENT_USER && buffer != nullptr) {
    SetDefaultValue(key, name, buffer, size, size == sizeof(DWORD) ? REG_DWORD : REG_SZ);
  }
  SetResult(result, ERROR_FILE_NOT_FOUND);
  return 0;
}

unsigned long RegistryManager::SetValue(CString key, CString name, CString text) {
  return SetValue(key, name, text.GetString(), static_cast<unsigned long>((text.GetLength() + 1) * sizeof(wchar_t)),
                  REG_SZ);
}

unsigned long RegistryManager::SetValue(CString key, CString name, DWORD number) {
  return SetValue(key, name, &number, sizeof number, REG_DWORD);
}

namespace {

// The value of `size` bytes of `data` as `type`; false for a type or size
// that makes no value.
bool ToValue(const void* data, unsigned long size, unsigned long type, olvo::RegValue* value) {
  if (data == nullptr && size > 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (type) {
    case REG_SZ: {
      // The text runs to its terminator or the end of the data.
      std::wstring text;
      for (unsigned long i = 0; i + sizeof(wchar_t) <= size; i += sizeof(wchar_t)) {
        wchar_t ch;
        std::memcpy(&ch, bytes + i, sizeof ch);
        if (ch == L'\0') break;
        text += ch;
      }
      *value = olvo::RegValue::Text(std::move(text));
      return true;
    }
    case REG_DWORD: {
      if (size < sizeof(DWORD)) return false;
      DWORD number;
      std::memcpy(&number, bytes, sizeof number);
      *value = olvo::RegValue::Number(number);
      return true;
    }
    case REG_BINARY:
      *value = olvo::RegValue::Bytes(std::vector<uint8_t>(bytes, bytes + size));
      return true;
    default:
      return false;
  }
}

// Writes the value through `write` (a value, or a default kept until the
// window shows); the bytes asked for, or 0 for a value that makes none or
// a write the store refused, not reported as done.
using StoreWrite = bool (olvo::SettingsStore::*)(const std::wstring&, const std::wstring&, const olvo::RegValue&);
unsigned long WriteSetting(StoreWrite write, const CString& key, const CString& name, const void* data, unsigned long size,
                    unsigned long type) {
  olvo::RegValue value;
  if (!ToValue(data, size, type, &value)) return 0;
  if (!(olvo::SettingsStore::ForCurrentUser().*write)(key.str(), name.str(), value)) return 0;
  return size;
}

}  // namespace

unsigned long RegistryManager::SetValue(CString key, CString name, const void* data, unsigned long size,
                                        unsigned long type) {
  return WriteSetting(&olvo::SettingsStore::SetValue, key, name, data, size, type);
}

unsigned long RegistryManager::SetDefaultValue(CString key, CString name, const void* data, unsigned long size,
                                               unsigned long type) {
  return WriteSetting(&olvo::SettingsStore::SetDefaultValue, key, name, data, size, type);
}

unsigned long RegistryManager::SetDefaultValue(CString key, CString name, CString text) {
  return SetDefaultValue(key, name, text.GetString(),
                         static_cast<unsigned long>((text.GetLength() + 1) * sizeof(wchar_t)), REG_SZ);
}
