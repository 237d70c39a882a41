#pragma once
// The device host's music rows: which lists each folder has, and the lists
// themselves. Only the host's own sources include this.
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/SDeviceHost.h"
#include "framework/SItemList.h"
#include "olvo/mutex.h"

struct SDeviceHost::MusicLists {
  // Guards everything below; held across a device row's addition so that
  // the duplicate check and the addition are one step.
  mutable olvo::Mutex lock;
  std::vector<CString> folders OLVO_GUARDED_BY(lock);
  std::map<CString, SItemList*> deviceLists OLVO_GUARDED_BY(lock);
  std::map<CString, SItemList*> pcLists OLVO_GUARDED_BY(lock);
  // The "FilePath" texts of the device rows added to each folder's current
  // list. A miss means the list has no such row (device rows enter a list
  // only here); a hit is checked against the list, which a view may have
  // emptied of rows since.
  std::map<CString, std::unordered_set<CString>> addedPaths OLVO_GUARDED_BY(lock);
  // Every list ever made: views may hold a list the maps have forgotten.
  std::vector<std::unique_ptr<SItemList>> made OLVO_GUARDED_BY(lock);

  SItemList* NewList() OLVO_REQUIRES(lock) {
    made.push_back(std::make_unique<SItemList>());
    return made.back().get();
  }
};
