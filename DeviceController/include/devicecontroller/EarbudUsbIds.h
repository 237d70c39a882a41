#pragma once
// The USB vendor and product id that mark a device as an earbud. Built-in
// defaults, overridable by two DWORD values under the product key of the
// settings store ("EarbudUsbVendorId", "EarbudUsbProductId"), so other
// hardware ids are matched without a rebuild.
#include "olvo/cstring.h"
#include "olvo/types.h"

struct EarbudUsbIds {
  static constexpr WORD kDefaultVendorId = 0x1A2B;
  static constexpr WORD kDefaultProductId = 0x3C4D;

  WORD vendorId = kDefaultVendorId;
  WORD productId = kDefaultProductId;

  // The defaults, replaced by each setting that holds a usable id (1 to
  // 0xFFFF); a setting out of that range is logged and ignored.
  static EarbudUsbIds FromSettings();
  // True when the usbID's vendor and product id are these.
  bool Matches(const CString& usbId) const;
};
