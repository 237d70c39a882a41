#include "olvo/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <json/json.h>

#include "olvo/debug_output.h"
#include "olvo/file_safety.h"
#include "olvo/utf.h"

namespace olvo {
namespace {

// File layout: {"HKEY_CURRENT_USER": {"<key path>": {"<value name>":
//   {"type": "sz"|"dword"|"binary", "data": <text|number|hex text>}}}}
constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";

std::string Fold(const std::string& utf8) {
  std::wstring w = Utf8ToWide(utf8);
  for (auto& c : w) c = UnicodeLower(c);
  return WideToUtf8(w);
}

// Normalises a key path: forward or backward slashes, no leading, trailing
// or doubled separators.
std::string NormaliseKey(const std::wstring& key) {
  std::string out;
  for (char c : WideToUtf8(key)) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The member of `obj` whose name equals `name` ignoring case, or null.
const Json::Value* FindMember(const Json::Value& obj, const std::string& name, std::string* actual = nullptr) {
  if (!obj.isObject()) return nullptr;
  std::string folded = Fold(name);
  for (const auto& member : obj.getMemberNames()) {
    if (Fold(member) == folded) {
      if (actual) *actual = member;
      return &obj[member];
    }
  }
  return nullptr;
}

// Whether a parsed document has the store's layout down to the values:
// objects of objects of objects. Anything else (a hand edit gone wrong) is
// damage like a parse error, never something to trip over later.
bool HasStoreShape(const Json::Value& root) {
  if (!root.isObject()) return false;
  for (const auto& hive : root) {
    if (!hive.isObject()) return false;
    for (const auto& key : hive) {
      if (!key.isObject()) return false;
      for (const auto& value : key) {
        if (!value.isObject()) return false;
      }
    }
  }
  return true;
}

// Reads and parses the file. A missing file is an empty store; one that
// does not parse, or is not laid out as a store, is set aside first.
Json::Value LoadDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::Value(Json::objectValue);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  bool ok = false;
  try {
    ok = !text.empty() && reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception& e) {
    errors = e.what();  // nesting deeper than the reader takes
  }
  if (ok && !HasStoreShape(root)) {
    ok = false;
    errors = "not hives of keys of values";
  }
  if (ok) return root;
  if (text.empty()) return Json::Value(Json::objectValue);
  const std::string aside = filesafety::SetFileAside(path);
  DebugOutput("[OLVONUVIK] [SettingsStore::Load] settings file " + path + " is damaged (" +
              errors.substr(0, errors.find('\n')) + "); " +
              (!aside.empty() ? "set aside as " + aside : std::string("could not set it aside")) + "\n");
  return Json::Value(Json::objectValue);
}

bool SaveDocument(const std::string& path, const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  std::string text = Json::writeString(builder, root) + "\n";
  return filesafety::WriteFileAtomically(path, text);
}

// Holds the store's lock file for the lifetime of the object.
class FileLock {
 public:
  FileLock(const std::string& path, int operation) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
      while (::flock(m_fd, operation) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

RegValue ToValue(const Json::Value& v) {
  RegValue out;
  // Hand-edited values of odd types read as their nearest sense, never throw.
  const Json::Value& typeField = v.isObject() ? v["type"] : Json::Value::nullSingleton();
  const std::string type = typeField.isString() ? typeField.asString() : "";
  const Json::Value& data = v.isObject() ? v["data"] : Json::Value::nullSingleton();
  if (type == "dword") {
    out.type = RegType::Dword;
    // A negative number is the DWORD of the same bits (-1 is 0xFFFFFFFF).
    uint64_t bits = data.isUInt64() ? data.asLargestUInt()
                    : data.isInt64() ? static_cast<uint64_t>(data.asLargestInt())
                                     : 0;
    out.dword = static_cast<uint32_t>(bits & 0xFFFFFFFFu);
  } else if (type == "binary") {
    out.type = RegType::Binary;
    std::string hex = data.isString() ? data.asString() : "";
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      out.bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    }
  } else {
    out.type = RegType::String;
    out.text = Utf8ToWide(data.isString() ? data.asString() : "");
  }
  return out;
}

Json::Value FromValue(const RegValue& v) {
  Json::Value out(Json::objectValue);
  switch (v.type) {
    case RegType::Dword:
      out["type"] = "dword";
      out["data"] = Json::UInt(v.dword);
      break;
    case RegType::Binary: {
      out["type"] = "binary";
      static const char* kHex = "0123456789abcdef";
      std::string hex;
      for (uint8_t b : v.bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
      }
      out["data"] = hex;
      break;
    }
    case RegType::String:
      out["type"] = "sz";
      out["data"] = WideToUtf8(v.text);
      break;
  }
  return out;
}

// Applies `change` to the current user's hive under the exclusive lock and
// saves when it reports a change.
bool Modify(const std::string& path, const std::function<bool(Json::Value& hive)>& change) {
  FileLock lock(path, LOCK_EX);
  if (!lock.Held()) return false;
  Json::Value root = LoadDocument(path);
  Json::Value& hive = root[kCurrentUser];
  if (!hive.isObject()) hive = Json::Value(Json::objectValue);
  if (!change(hive)) return false;
  return SaveDocument(path, root);
}

// The key object in `hive` (creating it when asked), with its stored name.
Json::Value* KeyObject(Json::Value& hive, const std::string& key, bool create) {
  std::string actual;
  if (FindMember(hive, key, &actual)) return &hive[actual];
  if (!create) return nullptr;
  hive[key] = Json::Value(Json::objectValue);
  return &hive[key];
}

}  // namespace

SettingsStore SettingsStore::ForCurrentUser() { return SettingsStore(filesafety::ConfigHome() + "/Pellarin/registry.json"); }

SettingsStore::SettingsStore(std::string filePath) : m_path(std::move(filePath)) {}

bool SettingsStore::KeyExists(RegHive hive, const std::wstring& key) const {
  FileLock lock(m_path, LOCK_SH);
  Json::Value root = LoadDocument(m_path);
  const Json::Value* h = FindMember(root, hive == RegHive::CurrentUser ? kCurrentUser : kLocalMachine);
  if (!h) return false;
  // A key exists when it or any key below it was created.
  std::string k = Fold(NormaliseKey(key));
  for (const auto& member : h->getMemberNames()) {
    std::string m = Fold(member);
    if (m == k || (m.size() > k.size() && m.compare(0, k.size(), k) == 0 && m[k.size()] == '\\')) return true;
  }
  return false;
}

std::optional<RegValue> SettingsStore::GetValue(RegHive hive, const std::wstring& key, const std::wstring& name) const {
  FileLock lock(m_path, LOCK_SH);
  Json::Value root = LoadDocument(m_path);
  const Json::Value* h = FindMember(root, hive == RegHive::CurrentUser ? kCurrentUser : kLocalMachine);
  if (!h) return std::nullopt;
  const Json::Value* k = FindMember(*h, NormaliseKey(key));
  if (!k) return std::nullopt;
  const Json::Value* v = FindMember(*k, WideToUtf8(name));
  if (!v) return std::nullopt;
  return ToValue(*v);
}

bool SettingsStore::CreateKey(const std::wstring& key) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  return Modify(m_path, [&](Json::Value& hive) {
    std::string actual;
    if (FindMember(hive, k, &actual)) return true;  // nothing to change, but not a failure
    hive[k] = Json::Value(Json::objectValue);
    return true;
  });
}

bool SettingsStore::SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  return Modify(m_path, [&](Json::Value& hive) {
    Json::Value* obj = KeyObject(hive, k, true);
    std::string actual;
    std::string n = WideToUtf8(name);
    if (FindMember(*obj, n, &actual)) n = actual;
    (*obj)[n] = FromValue(value);
    return true;
  });
}

bool SettingsStore::DeleteValue(const std::wstring& key, const std::wstring& name) {
  std::string k = NormaliseKey(key);
  return Modify(m_path, [&](Json::Value& hive) {
    Json::Value* obj = KeyObject(hive, k, false);
    std::string actual;
    if (!obj || !FindMember(*obj, WideToUtf8(name), &actual)) return false;
    obj->removeMember(actual);
    return true;
  });
}

bool SettingsStore::DeleteKey(const std::wstring& key) {
  std::string k = Fold(NormaliseKey(key));
  if (k.empty()) return false;
  return Modify(m_path, [&](Json::Value& hive) {
    bool any = false;
    for (const auto& member : hive.getMemberNames()) {
      std::string m = Fold(member);
      if (m == k || (m.size() > k.size() && m.compare(0, k.size(), k) == 0 && m[k.size()] == '\\')) {
        hive.removeMember(member);
        any = true;
      }
    }
    return any;
  });
}

}  // namespace olvo
