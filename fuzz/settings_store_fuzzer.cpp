// The settings store's file ("registry.json") as anything may have left it:
// a hand edit, another program, a damaged disk.
//
// Invariants: reading never changes a file it can read; a file it cannot
// read is set aside byte for byte (nothing is lost, nothing overwrites it);
// every value a well-formed file holds can be read; and a value written
// reads back as written while every other value keeps reading the same. No
// write leaves a temporary file behind.
#include <json/json.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "FuzzSupport.h"
#include "olvo/settings_store.h"
#include "olvo/utf.h"

namespace {

using olvo::RegHive;
using olvo::RegValue;
using olvo_fuzz::Sandbox;
using olvo_fuzz::Tree;

using Address = std::tuple<RegHive, std::wstring, std::wstring>;

bool Same(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.text == b.text && a.dword == b.dword && a.bytes == b.bytes;
}

// A key path as the store writes it: no "/" and no empty part.
bool PlainKey(const std::string& key) {
  return !key.empty() && key.find('/') == std::string::npos && key.front() != '\\' && key.back() != '\\' &&
         key.find("\\\\") == std::string::npos;
}

// Every value of the file that a caller can address, with what it reads as.
std::map<Address, RegValue> Readable(const olvo::SettingsStore& store, const Json::Value& root) {
  std::map<Address, RegValue> values;
  for (const char* hiveName : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    const RegHive hive = hiveName[5] == 'C' ? RegHive::CurrentUser : RegHive::LocalMachine;
    if (!root.isMember(hiveName)) continue;
    for (const auto& key : root[hiveName].getMemberNames()) {
      if (!PlainKey(key) || !olvo::IsValidUtf8(key)) continue;
      FUZZ_CHECK(store.KeyExists(hive, olvo::Utf8ToWide(key)), "a key of the file does not exist: " + key);
      for (const auto& name : root[hiveName][key].getMemberNames()) {
        if (!olvo::IsValidUtf8(name)) continue;
        const Address address{hive, olvo::Utf8ToWide(key), olvo::Utf8ToWide(name)};
        const auto value = store.GetValue(hive, std::get<1>(address), std::get<2>(address));
        FUZZ_CHECK(value.has_value(), "a value of the file cannot be read: " + key + " / " + name);
        values.emplace(address, *value);
      }
    }
  }
  return values;
}

std::wstring Text(olvo_fuzz::ByteReader& reader) { return olvo::Utf8ToWide(reader.Piece(24)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = Sandbox::Get();
  box.ResetOut();
  olvo_fuzz::ByteReader reader(data, size);
  // The first bytes choose the value written; the rest is the file.
  const std::wstring key = Text(reader);
  const std::wstring name = Text(reader);
  RegValue value;
  switch (reader.Byte() % 3) {
    case 0: value = RegValue::Text(Text(reader)); break;
    case 1: value = RegValue::Number(reader.U32()); break;
    default: {
      const std::string b = reader.Piece(32);
      value = RegValue::Bytes(std::vector<uint8_t>(b.begin(), b.end()));
    }
  }
  const std::string file = reader.Rest();
  const std::string path = box.Out() + "/registry.json";
  olvo_fuzz::WriteFile(path, file);
  olvo::SettingsStore store(path);

  store.KeyExists(RegHive::CurrentUser, L"Software");
  Tree after = olvo_fuzz::ReadTree(box.Out());
  after.erase("registry.json.lock");
  std::map<Address, RegValue> before;
  if (after.count("registry.json")) {
    FUZZ_CHECK(after == Tree({{"registry.json", "f:" + file}}), "reading the settings file changed it");
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> json(builder.newCharReader());
    std::string errors;
    FUZZ_CHECK(json->parse(file.data(), file.data() + file.size(), &root, &errors) || file.empty(),
               "a settings file that does not parse was kept");
    before = Readable(store, root);
  } else {
    FUZZ_CHECK(after.size() == 1 && after.begin()->first.rfind("registry.json.corrupt-", 0) == 0 &&
                   after.begin()->second == "f:" + file,
               "a damaged settings file was not set aside as it was");
  }

  const bool written = store.SetValue(key, name, value);
  std::string normalisedKey = olvo::WideToUtf8(key);
  for (char& c : normalisedKey) c = c == '/' ? '\\' : c;
  const bool addressable = normalisedKey.find_first_not_of('\\') != std::string::npos;
  FUZZ_CHECK(written == addressable, "SetValue failed for a key that names something");
  if (!written) return 0;
  const auto back = store.GetValue(RegHive::CurrentUser, key, name);
  const std::wstring text = olvo::Utf8ToWide(olvo::WideToUtf8(value.text));  // as UTF-8 keeps it
  RegValue expected = value;
  expected.text = text;
  FUZZ_CHECK(back && Same(*back, expected), "a value written does not read back as written");
  for (const auto& [address, old] : before) {
    const auto& [hive, k, n] = address;
    // The value just written may be one of these, under another spelling.
    if (hive == RegHive::CurrentUser && store.GetValue(hive, k, n) && Same(*store.GetValue(hive, k, n), expected)) continue;
    const auto now = store.GetValue(hive, k, n);
    FUZZ_CHECK(now && Same(*now, old), "writing one value changed another");
  }
  for (const auto& [entry, what] : olvo_fuzz::ReadTree(box.Out())) {
    FUZZ_CHECK(entry == "registry.json" || entry == "registry.json.lock" || entry.rfind("registry.json.corrupt-", 0) == 0,
               "a write left " + entry + " behind");
  }
  return 0;
}
