#pragma once
// What a drag carries, as the drop code sees it: the formats the source
// offers and, once dropped, the data. The window host fills one from the
// desktop's drag (offered types while the drag moves, the data at the
// drop); tests fill one by hand.
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"

// Drop effects (a drop target's answer).
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

class SDataObject {
 public:
  SDataObject() = default;
  virtual ~SDataObject() = default;
  SDataObject(const SDataObject&) = default;
  SDataObject& operator=(const SDataObject&) = default;

  // TRUE when the drag offers the format (CF_*).
  virtual BOOL IsFormatAvailable(UINT format) const;
  // The dropped files as native paths; empty before the drop or when the
  // drag carries none.
  virtual std::vector<CString> GetFileList() const { return m_files; }
  // The dropped text; empty before the drop or when there is none.
  virtual CString GetText() const { return m_text; }

  // ---- filled by the host (or a test)
  // Offers a format without its data (while the drag moves).
  void Offer(UINT format);
  // Offers CF_HDROP with these files.
  void SetFileList(const std::vector<CString>& files);
  // Offers CF_TEXT (and CF_UNICODETEXT) with this text.
  void SetText(const CString& text);

 private:
  std::vector<UINT> m_formats;
  std::vector<CString> m_files;
  CString m_text;
};
