/*
 * Turns a store type number into text, such as "StoreType::Contact" for 0; the table follows the
 * order of the numbers, and a number outside it gives an empty string.
 */
#include "devicecontroller/StoreType.h"

CString GetStoreTypeName(int type) {
  static const wchar_t* const kNames[StoreType_Count] = {
      L"Contact", L"ContactGroup", L"SIM1", L"SIM2", L"SIM3", L"Calendar", L"CalendarGroup", L"MMS",
      L"SMS", L"Task", L"TaskGroup", L"Memo", L"NoteMemo", L"FileMusic", L"FilePhoto", L"FileVideo",
      L"FileEtc", L"BackupContentInfo", L"Application", L"SyncContact", L"SyncCalendar", L"SyncTask",
      L"Account"};
  if (type < 0 || type >= StoreType_Count) return CString();
  CString name;
  name.Format(L"%s::%s", L"StoreType", kNames[type]);
  return name;
}
