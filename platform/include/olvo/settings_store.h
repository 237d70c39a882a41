#pragma once
// The settings store: a small registry of keys and typed values kept in one
// JSON file, "registry.json" under $XDG_CONFIG_HOME/Pellarin/.
//
// - Key paths ("Software\\Pellarin\\Olvo Nuvik") and value names compare
//   case-insensitively; the spelling first written is kept.
// - Values are typed: text, 32-bit number, or bytes.
// - Every call reads the file afresh (no cache), so other processes' writes
//   are seen at once. Writes take an exclusive flock on a lock file beside
//   it around read-modify-write and replace the file atomically (temporary
//   file, fsync, rename), so two writers lose nothing and a writer killed
//   mid-way leaves the previous file intact.
// - A file that cannot be parsed is set aside as "registry.json.corrupt-
//   <timestamp>", a line is written to the debug output, and the store
//   starts empty; it is never silently overwritten.
// - The machine-wide hive is a read-only view of the same file, empty
//   unless the file holds keys under "HKEY_LOCAL_MACHINE".
// Thread-safe; objects are cheap and hold only the file path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olvo {

enum class RegHive { CurrentUser, LocalMachine };

// Numbers match the Windows value types they stand for.
enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegValue {
  RegType type = RegType::String;
  std::wstring text;           // String
  uint32_t dword = 0;          // Dword
  std::vector<uint8_t> bytes;  // Binary

  static RegValue Text(std::wstring t) { RegValue v; v.type = RegType::String; v.text = std::move(t); return v; }
  static RegValue Number(uint32_t d) { RegValue v; v.type = RegType::Dword; v.dword = d; return v; }
  static RegValue Bytes(std::vector<uint8_t> b) { RegValue v; v.type = RegType::Binary; v.bytes = std::move(b); return v; }
};

class SettingsStore {
 public:
  // The store of the current user's environment ($XDG_CONFIG_HOME, else
  // ~/.config), resolved at the time of the call.
  static SettingsStore ForCurrentUser();
  explicit SettingsStore(std::string filePath);

  const std::string& Path() const { return m_path; }

  bool KeyExists(RegHive hive, const std::wstring& key) const;
  std::optional<RegValue> GetValue(RegHive hive, const std::wstring& key, const std::wstring& name) const;
  // Both answers from one reading of the file: whether the key exists, and
  // the value when it does.
  struct Lookup {
    bool keyExists = false;
    std::optional<RegValue> value;
  };
  Lookup Find(RegHive hive, const std::wstring& key, const std::wstring& name) const;

  // Writes go to the current user's hive only. They create the key.
  bool CreateKey(const std::wstring& key);
  bool SetValue(const std::wstring& key, const std::wstring& name, const RegValue& value);
  bool DeleteValue(const std::wstring& key, const std::wstring& name);
  bool DeleteKey(const std::wstring& key);  // and every key below it

  // A value stored only so that the user finds it to edit (a read found it
  // missing and goes on with its default): written where the value is
  // missing or an empty text, never over another. While defaults are held
  // it stays in memory, seen by this process's reads, and goes to the file
  // with the next write to it or with WriteHeldDefaults: a start that
  // stores many defaults replaces the file once, not once each.
  bool SetDefaultValue(const std::wstring& key, const std::wstring& name, const RegValue& value);
  // From now on defaults are held until WriteHeldDefaults. Any thread.
  static void HoldDefaults();
  // Writes every held default (one replacement of each file) and stops
  // holding them. False when a file could not be written; those defaults
  // are then written by the next write to that file.
  static bool WriteHeldDefaults();

 private:
  std::string m_path;
};

}  // namespace olvo
