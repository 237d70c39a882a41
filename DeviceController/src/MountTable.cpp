/*
 * Turns the text of a mount table into entries that can be looked up by device number. Read loads
 * the whole file and hands it to Parse, which splits each line into fields, skips lines it cannot
 * use and keeps the rest in file order. An unreadable file gives an empty table, so Find then
 * reports nothing.
 */
#include "devicecontroller/MountTable.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace {

// Mount points carry spaces, tabs, newlines and backslashes as "\040",
// "\011", "\012" and "\134".
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
  for (size_t i = 0; i < field.size(); ++i) {
    // "\040" gives 0, 4 and 0, so 4 << 3 = 32, a space. A backslash without three octal digits
    // after it is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// The views point into line, so its text must outlive them; runs of spaces yield no empty fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    const size_t end = line.find(' ', pos);
    fields.push_back(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return fields;
}

// "8:17" gives major 8 and minor 17; on failure device is left untouched.
bool ParseDevice(std::string_view text, dev_t& device) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  unsigned long major = 0, minor = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    major = major * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    minor = minor * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  device = makedev(major, minor);
  return true;
}

// Compares whole options, so "ro" is not found in "errors=remount-ro".
bool HasOption(std::string_view options, std::string_view wanted) {
  size_t pos = 0;
  while (pos <= options.size()) {
    const size_t end = options.find(',', pos);
    const auto option = options.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (option == wanted) return true;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return false;
}

}  // namespace

// A line: id parent major:minor root mount-point options [optional...] - fstype source super-options
MountTable MountTable::Parse(std::string_view text) {
  MountTable table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto fields = Fields(text.substr(pos, end - pos));
    pos = end + 1;
    // Six fixed fields, the dash and the three after it make ten, the least a full line has.
    if (fields.size() < 10) continue;
    MountEntry entry;
    if (!ParseDevice(fields[2], entry.device)) continue;
    // This is the mount point, not the line's own root field, which is number 3.
    entry.root = Unescape(fields[4]);
    entry.readOnly = HasOption(fields[5], "ro");
    // The number of optional fields varies, so the file system type is found from the dash;
    // starting at 6 keeps a mount point named "-" from being taken for it.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    entry.fsType = std::string(fields[dash + 1]);
    table.m_entries.push_back(std::move(entry));
  }
  return table;
}

MountTable MountTable::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

std::optional<MountEntry> MountTable::Find(dev_t device) const {
  // A device mounted in several places yields the entry listed first.
  for (const auto& entry : m_entries) {
    if (entry.device == device) return entry;
  }
  return std::nullopt;
}
