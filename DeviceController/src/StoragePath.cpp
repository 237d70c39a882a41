#include "devicecontroller/StoragePath.h"

int ParseStoragePath(CString& path) {
  struct Prefix {
    const wchar_t* text;
    int storage;
  };
  static const Prefix kPrefixes[] = {
      {L"EXTERNAL:", kStorageExternal},
      {L"INTERNAL:", kStorageInternal},
      {L"SYSTEM:", kStorageSystem},
  };
  for (const Prefix& p : kPrefixes) {
    const int length = static_cast<int>(std::wcslen(p.text));
    if (path.Left(length).CompareNoCase(p.text) == 0) {
      path = path.Mid(length);
      return p.storage;
    }
  }
  return kStorageInternal;
}
