/*
 * Tells whether a USB id belongs to the earbuds by comparing its vendor and product numbers with a
 * pair that the current user's settings can replace one by one.
 */
#include "devicecontroller/EarbudUsbIds.h"

#include "devicecontroller/USBHelper.h"
#include "olvo/settings_store.h"
#include "tarnic/Log.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Pellarin\\Olvo Nuvik";

// Leaves id as it was when the value is missing, has another type or is out of range.
void ReadId(const wchar_t* name, WORD& id) {
  const auto stored = olvo::SettingsStore::ForCurrentUser().GetValue(olvo::RegHive::CurrentUser, kProductKey, name);
  if (!stored) return;
  if (stored->type != olvo::RegType::Dword) {
    TLOG(3, L"%s is not a number; keeping 0x%04X", name, static_cast<unsigned>(id));
    return;
  }
  const DWORD value = stored->dword;
  // Checked before narrowing to 16 bits: 0x10000 would otherwise become 0.
  if (value == 0 || value > 0xFFFF) {
    TLOG(3, L"%s = %u is no USB id; keeping 0x%04X", name, value, static_cast<unsigned>(id));
    return;
  }
  id = static_cast<WORD>(value);
}

}  // namespace

EarbudUsbIds EarbudUsbIds::FromSettings() {
  EarbudUsbIds ids;
  ReadId(L"EarbudUsbVendorId", ids.vendorId);
  ReadId(L"EarbudUsbProductId", ids.productId);
  return ids;
}

bool EarbudUsbIds::Matches(const CString& usbId) const {
  return USBHelper::GetVID(usbId) == vendorId && USBHelper::GetPID(usbId) == productId;
}
