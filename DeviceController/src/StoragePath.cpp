/*
 * Tells from a prefix, whatever its case, which storage a path means, and cuts that prefix off the
 * caller's path. A path without a known prefix is left whole and counts as internal.
 */
#include "devicecontroller/StoragePath.h"

#include <cwchar>
#include <string>

#include "olvo/utf.h"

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
  // Compared in place: every file of a large delete is asked.
  const std::wstring& text = path.str();
  for (const Prefix& p : kPrefixes) {
    const size_t length = std::wcslen(p.text);
    if (text.size() < length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) same = olvo::UnicodeLower(text[i]) == olvo::UnicodeLower(p.text[i]);
    if (same) {
      // "external:Music/a.mp3" becomes "Music/a.mp3".
      path = path.Mid(static_cast<int>(length));
      return p.storage;
    }
  }
  return kStorageInternal;
}
