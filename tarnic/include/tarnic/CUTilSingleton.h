#pragma once
// The white list: package names that a web service supplies. The service's
// answer is kept as "WhiteList.xml" in the user folder; despite its name the
// file holds JSON text, UTF-16 little-endian after the byte-order mark:
//   {"apkDataList":[{"pkgName":"..."},...]}
// The list is read back from that file on request.
//
// A file that is missing, lacks the byte-order mark, does not parse, or has
// another structure leaves the list as it was. Thread-safe.
#include <list>
#include <mutex>

#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"

class CUTilSingleton {
 public:
  // The one instance, created on first use and deleted at process exit.
  static CUTilSingleton* getInstance();

  // Re-reads the file and returns a copy of the list.
  std::list<CString> GetWhiteList();
  // Stores a service answer as the file, with every line feed and blank
  // removed; an answer that contains "failure" is not stored. The file is
  // replaced atomically.
  void FileWrite(CString answer);

  CUTilSingleton& operator=(const CUTilSingleton& other);

 private:
  CUTilSingleton() = default;
  ~CUTilSingleton() = default;
  CUTilSingleton(const CUTilSingleton&) = delete;
  static void Destory();
  void FileRead();

  mutable olvo::Mutex m_lock;
  std::list<CString> m_list OLVO_GUARDED_BY(m_lock);
};
