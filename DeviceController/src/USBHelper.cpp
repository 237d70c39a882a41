/*
 * Builds usbIDs of the form USB\VID_12AB&PID_34CD\serial in upper case and reads the two hex ids
 * back out of them.
 */
#include "devicecontroller/USBHelper.h"

namespace {

bool UsableAsKeyPart(const CString& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    // Blanks, control and non-ASCII characters and separators rule a serial out; MakeUsbId then
    // uses the port path.
    if (c <= 0x20 || c >= 0x7F) return false;
    if (c == L'\\' || c == L'/' || c == L'&' || c == L'#' || c == L'?' || c == L',') return false;
  }
  return true;
}

WORD GetId(CString id, const wchar_t* prefix) {
  id.MakeUpper();
  const int at = id.Find(prefix);
  if (at < 0) return 0;
  int pos = at;
  // The token starts at the match: "VID_12AB&PID_34CD" gives "VID_12AB", and the delete below
  // leaves "12AB".
  CString token = id.Tokenize(L"&#\\?", pos);
  token.Delete(0, 4);  // the prefix, "VID_" or "PID_"
  return USBHelper::HexToWord(token);
}

}  // namespace

CString USBHelper::MakeUsbId(WORD vid, WORD pid, const CString& serial, const CString& portPath) {
  CString id;
  id.Format(L"USB\\VID_%04X&PID_%04X\\%s", static_cast<unsigned>(vid), static_cast<unsigned>(pid),
            UsableAsKeyPart(serial) ? serial : portPath);
  id.MakeUpper();
  return id;
}

WORD USBHelper::GetVID(CString id) { return GetId(std::move(id), L"VID_"); }

WORD USBHelper::GetPID(CString id) { return GetId(std::move(id), L"PID_"); }

WORD USBHelper::HexToWord(CString text) {
  text.MakeUpper();
  int i = 0;
  if (text.Left(2) == L"0X") i = 2;
  unsigned value = 0;
  for (; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    unsigned digit;
    if (c >= L'0' && c <= L'9') digit = static_cast<unsigned>(c - L'0');
    else if (c >= L'A' && c <= L'F') digit = static_cast<unsigned>(c - L'A' + 10);
    else break;
    // Only the last four digits count, so "12345" gives 0x2345. Text without a leading hex digit
    // gives 0.
    value = ((value << 4) | digit) & 0xFFFFu;
  }
  return static_cast<WORD>(value);
}
