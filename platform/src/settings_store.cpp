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
#include <map>
#include <mutex>
#include <sstream>

#include <json/json.h>

#include "olvo/debug_output.h"
#include "olvo/file_safety.h"
#include "olvo/mutex.h"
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

// The key object in `hive` (creating it when asked), with its stored name.
Json::Value* KeyObject(Json::Value& hive, const std::string& key, bool create) {
  std::string actual;
  if (FindMember(hive, key, &actual)) return &hive[actual];
  if (!create) return nullptr;
  hive[key] = Json::Value(Json::objectValue);
  return &hive[key];
}

// Defaults not yet written, by file. Guarded by g_heldLock (constant
// initialised: ready before any static initialiser runs).
struct HeldDefault {
  std::string key;  // normalised
  std::string name;
  RegValue value;
};
olvo::Mutex g_heldLock;
bool g_holdDefaults OLVO_GUARDED_BY(g_heldLock) = false;
std::map<std::string, std::vector<HeldDefault>>& HeldDefaults() OLVO_REQUIRES(g_heldLock) {
  static std::map<std::string, std::vector<HeldDefault>> held;
  return held;
}

std::vector<HeldDefault> TakeHeldDefaults(const std::string& path) {
  olvo::MutexLock hold(g_heldLock);
  auto it = HeldDefaults().find(path);
  if (it == HeldDefaults().end()) return {};
  std::vector<HeldDefault> taken = std::move(it->second);
  HeldDefaults().erase(it);
  return taken;
}

void ReturnHeldDefaults(const std::string& path, std::vector<HeldDefault> defaults) {
  if (defaults.empty()) return;
  olvo::MutexLock hold(g_heldLock);
  auto& list = HeldDefaults()[path];
  for (auto& d : defaults) list.push_back(std::move(d));
}

// The held default of `key` and `name` (normalised, any case), if any.
std::optional<RegValue> FindHeldDefault(const std::string& path, const std::string& key, const std::string& name) {
  olvo::MutexLock hold(g_heldLock);
  auto it = HeldDefaults().find(path);
  if (it == HeldDefaults().end()) return std::nullopt;
  const std::string k = Fold(key);
  const std::string n = Fold(name);
  for (const auto& d : it->second) {
    if (Fold(d.key) == k && Fold(d.name) == n) return d.value;
  }
  return std::nullopt;
}

bool IsEmptyText(const RegValue& value) { return value.type == RegType::String && value.text.empty(); }

// Stores a default where the value is missing or an empty text. Whether
// the hive changed.
bool ApplyDefault(Json::Value& hive, const std::string& key, const std::string& name, const RegValue& value) {
  Json::Value* obj = KeyObject(hive, key, true);
  std::string actual = name;
  if (const Json::Value* stored = FindMember(*obj, name, &actual)) {
    if (!IsEmptyText(ToValue(*stored)) || IsEmptyText(value)) return false;
  }
  (*obj)[actual] = FromValue(value);
  return true;
}

// Applies `change` to the current user's hive under the exclusive lock and
// saves when it reports a change. The file's held defaults go with it.
bool Modify(const std::string& path, const std::function<bool(Json::Value& hive)>& change) {
  FileLock lock(path, LOCK_EX);
  if (!lock.Held()) return false;
  Json::Value root = LoadDocument(path);
  Json::Value& hive = root[kCurrentUser];
  if (!hive.isObject()) hive = Json::Value(Json::objectValue);
  std::vector<HeldDefault> held = TakeHeldDefaults(path);
  bool defaultsChanged = false;
  for (const auto& d : held) defaultsChanged = ApplyDefault(hive, d.key, d.name, d.value) || defaultsChanged;
  const bool changed = change(hive);
  if (!changed && !defaultsChanged) return false;
  const bool saved = SaveDocument(path, root);
  if (!saved) ReturnHeldDefaults(path, std::move(held));
  return changed && saved;
}

}  // namespace

SettingsStore SettingsStore::ForCurrentUser() { return SettingsStore(filesafety::ConfigHome() + "/Pellarin/registry.json"); }

SettingsStore::SettingsStore(std::string filePath) : m_path(std::move(filePath)) {}

namespace {

// Whether `key` or any key below it is in the parsed `root` of the file at
// `path` (a held default creates its key).
bool KeyIn(const Json::Value& root, const std::string& path, RegHive hive, const std::wstring& key) {
  const Json::Value* h = FindMember(root, hive == RegHive::CurrentUser ? kCurrentUser : kLocalMachine);
  std::vector<std::string> keys = h != nullptr ? h->getMemberNames() : std::vector<std::string>();
  if (hive == RegHive::CurrentUser) {
    olvo::MutexLock hold(g_heldLock);
    if (auto it = HeldDefaults().find(path); it != HeldDefaults().end()) {
      for (const auto& d : it->second) keys.push_back(d.key);
    }
  }
  std::string k = Fold(NormaliseKey(key));
  for (const auto& member : keys) {
    std::string m = Fold(member);
    if (m == k || (m.size() > k.size() && m.compare(0, k.size(), k) == 0 && m[k.size()] == '\\')) return true;
  }
  return false;
}

// The value in the parsed `root` of the file at `path`, or its held default.
std::optional<RegValue> ValueIn(const Json::Value& root, const std::string& path, RegHive hive,
                                const std::wstring& key, const std::wstring& name) {
  const Json::Value* h = FindMember(root, hive == RegHive::CurrentUser ? kCurrentUser : kLocalMachine);
  const Json::Value* k = h != nullptr ? FindMember(*h, NormaliseKey(key)) : nullptr;
  const Json::Value* v = k != nullptr ? FindMember(*k, WideToUtf8(name)) : nullptr;
  if (v != nullptr) {
    RegValue stored = ToValue(*v);
    // An empty text gives way to a held default, as it would in the file.
    if (hive != RegHive::CurrentUser || !IsEmptyText(stored)) return stored;
  }
  if (hive == RegHive::CurrentUser) {
    if (auto held = FindHeldDefault(path, NormaliseKey(key), WideToUtf8(name))) return held;
  }
  if (v != nullptr) return ToValue(*v);
  return std::nullopt;
}

}  // namespace

bool SettingsStore::KeyExists(RegHive hive, const std::wstring& key) const {
  FileLock lock(m_path, LOCK_SH);
  return KeyIn(LoadDocument(m_path), m_path, hive, key);
}

std::optional<RegValue> SettingsStore::GetValue(RegHive hive, const std::wstring& key, const std::wstring& name) const {
  FileLock lock(m_path, LOCK_SH);
  return ValueIn(LoadDocument(m_path), m_path, hive, key, name);
}

SettingsStore::Lookup SettingsStore::Find(RegHive hive, const std::wstring& key, const std::wstring& name) const {
  FileLock lock(m_path, LOCK_SH);
  const Json::Value root = LoadDocument(m_path);
  Lookup found;
  found.keyExists = KeyIn(root, m_path, hive, key);
  if (found.keyExists) found.value = ValueIn(root, m_path, hive, key, name);
  return found;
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

bool SettingsStore::SetDefaultValue(const std::wstring& key, const std::wstring& name, const RegValue& value) {
  std::string k = NormaliseKey(key);
  if (k.empty()) return false;
  const std::string n = WideToUtf8(name);
  {
    olvo::MutexLock hold(g_heldLock);
    if (g_holdDefaults) {
      auto& list = HeldDefaults()[m_path];
      const std::string fk = Fold(k);
      const std::string fn = Fold(n);
      for (auto& d : list) {
        if (Fold(d.key) != fk || Fold(d.name) != fn) continue;
        // As in the file: the first default stands, unless an empty text.
        if (IsEmptyText(d.value)) d.value = value;
        return true;
      }
      list.push_back(HeldDefault{k, n, value});
      return true;
    }
  }
  FileLock lock(m_path, LOCK_EX);
  if (!lock.Held()) return false;
  Json::Value root = LoadDocument(m_path);
  Json::Value& hive = root[kCurrentUser];
  if (!hive.isObject()) hive = Json::Value(Json::objectValue);
  if (!ApplyDefault(hive, k, n, value)) return true;  // a value is there already
  return SaveDocument(m_path, root);
}

void SettingsStore::HoldDefaults() {
  olvo::MutexLock hold(g_heldLock);
  g_holdDefaults = true;
}

bool SettingsStore::WriteHeldDefaults() {
  std::vector<std::string> paths;
  {
    olvo::MutexLock hold(g_heldLock);
    g_holdDefaults = false;
    for (const auto& [path, list] : HeldDefaults()) paths.push_back(path);
  }
  bool ok = true;
  for (const auto& path : paths) {
    // Nothing else to change: the held defaults are the write.
    (void)Modify(path, [](Json::Value&) { return false; });
    olvo::MutexLock hold(g_heldLock);
    if (HeldDefaults().count(path) != 0) ok = false;
  }
  return ok;
}

}  // namespace olvo
