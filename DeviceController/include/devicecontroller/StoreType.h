#pragma once
// The kinds of data store the registry knows. This system uses the four
// file stores (13 to 16).
#include "olvo/cstring.h"

enum StoreType : int {
  StoreType_Contact = 0,
  StoreType_ContactGroup = 1,
  StoreType_SIM1 = 2,
  StoreType_SIM2 = 3,
  StoreType_SIM3 = 4,
  StoreType_Calendar = 5,
  StoreType_CalendarGroup = 6,
  StoreType_MMS = 7,
  StoreType_SMS = 8,
  StoreType_Task = 9,
  StoreType_TaskGroup = 10,
  StoreType_Memo = 11,
  StoreType_NoteMemo = 12,
  StoreType_FileMusic = 13,
  StoreType_FilePhoto = 14,
  StoreType_FileVideo = 15,
  StoreType_FileEtc = 16,
  StoreType_BackupContentInfo = 17,
  StoreType_Application = 18,
  StoreType_SyncContact = 19,
  StoreType_SyncCalendar = 20,
  StoreType_SyncTask = 21,
  StoreType_Account = 22,
  StoreType_Count = 23,
};

// "StoreType::FileMusic" and so on; empty for a value outside the table.
CString GetStoreTypeName(int type);
