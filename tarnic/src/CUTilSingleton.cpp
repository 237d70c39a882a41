/*
 * Keeps a list of package names in one process-wide object, backed by WhiteList.xml in the user
 * folder. Despite its extension the file holds JSON, as little-endian UTF-16 with a byte-order
 * mark. FileWrite updates just the file; GetWhiteList reads it again on each call, which is how a
 * new answer reaches m_list. A file that is missing or malformed leaves the last good list in
 * force.
 */
#include "tarnic/CUTilSingleton.h"

#include <json/json.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "JsonText.h"
#include "olvo/file_safety.h"
#include "olvo/utf.h"
#include "tarnic/Log.h"

namespace {

CUTilSingleton* g_instance = nullptr;
std::once_flag g_created;

std::string WhiteListPath() { return olvo::filesafety::UserFolder() + "/WhiteList.xml"; }

// The package names of a parsed answer; false when its structure is not
// {"apkDataList":[{"pkgName":"..."},...]}.
bool PackageNames(const Json::Value& root, std::list<CString>& names) {
  if (!root.isObject() || !root.isMember("apkDataList")) return false;
  const Json::Value& list = root["apkDataList"];
  if (!list.isArray()) return false;
  for (const Json::Value& item : list) {
    // One bad entry rejects the whole answer. `names` may then be partly filled, which is why
    // FileRead passes a local list.
    if (!item.isObject() || !item.isMember("pkgName") || !item["pkgName"].isString()) return false;
    names.push_back(CString::FromUtf8(item["pkgName"].asString()));
  }
  return true;
}

}  // namespace

// Creation happens once, even with concurrent callers. After Destory has run at exit this returns
// null, because call_once does not run again.
CUTilSingleton* CUTilSingleton::getInstance() {
  std::call_once(g_created, [] {
    g_instance = new CUTilSingleton;
    std::atexit(&CUTilSingleton::Destory);
  });
  return g_instance;
}

void CUTilSingleton::Destory() {
  delete g_instance;
  g_instance = nullptr;
}

std::list<CString> CUTilSingleton::GetWhiteList() {
  FileRead();
  olvo::MutexLock guard(m_lock);
  // The copy is made while the lock is held, so the caller can walk it freely.
  return m_list;
}

void CUTilSingleton::FileRead() {
  const std::string path = WhiteListPath();
  std::string bytes;
  if (!olvo::filesafety::ReadWholeFile(path, bytes)) return;
  if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    TLOG(3, L"white list %s has no UTF-16 byte-order mark; keeping the previous list", CString::FromUtf8(path));
    return;
  }
  std::u16string utf16;
  utf16.reserve(bytes.size() / 2);
  // Starts after the mark and joins bytes low first: 0x41 0x00 becomes U+0041. An odd byte at the
  // end is ignored.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    utf16 += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  const std::string text = olvo::WideToUtf8(olvo::Utf16ToWide(utf16));

  Json::Value root;
  std::list<CString> names;
  bool ok = false;
  try {
    ok = tarnic::ParseJsonText(text, root) && PackageNames(root, names);
  } catch (const std::exception&) {
    ok = false;  // e.g. nesting deeper than the reader accepts
  }
  if (!ok) {
    TLOG(3, L"white list %s is not a package list; keeping the previous list", CString::FromUtf8(path));
    return;
  }
  // Locked just for the swap, so reading and parsing the file do not hold up other users of the
  // list.
  olvo::MutexLock guard(m_lock);
  m_list = std::move(names);
}

void CUTilSingleton::FileWrite(CString answer) {
  // An answer containing this word is not stored, so the previous file survives a failed request.
  if (answer.Find(L"failure") >= 0) return;
  answer.Remove(L'\n');
  answer.Remove(L' ');
  const std::u16string utf16 = olvo::WideToUtf16(answer.str());
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + utf16.size() * 2);
  for (char16_t c : utf16) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  if (!olvo::filesafety::WriteFileAtomically(WhiteListPath(), bytes)) {
    TLOG(3, L"white list %s could not be written", CString::FromUtf8(WhiteListPath()));
  }
}

CUTilSingleton& CUTilSingleton::operator=(const CUTilSingleton& other) {
  if (this != &other) {
    // One lock at a time: the other's list is copied, then taken over.
    std::list<CString> copy;
    {
      olvo::MutexLock guard(other.m_lock);
      copy = other.m_list;
    }
    // Holding both locks at once could deadlock two threads that assign the same pair in opposite
    // directions.
    olvo::MutexLock guard(m_lock);
    m_list = std::move(copy);
  }
  return *this;
}
