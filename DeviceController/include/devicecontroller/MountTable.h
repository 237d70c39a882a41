#pragma once
// The mount table of the process (/proc/self/mountinfo): which block device
// is mounted where. A volume's root is the mount point of its device.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
  dev_t device = 0;        // major:minor of the mounted device
  std::string root;        // the mount point, octal escapes undone
  std::string fsType;
  bool readOnly = false;
};

class MountTable {
 public:
  // Parses mountinfo text; lines that do not parse are skipped.
  static MountTable Parse(std::string_view text);
  // Reads and parses the file; empty when it cannot be read.
  static MountTable Read(const std::string& path);

  // The first mount of `device`, if it is mounted.
  std::optional<MountEntry> Find(dev_t device) const;
  const std::vector<MountEntry>& Entries() const { return m_entries; }

 private:
  std::vector<MountEntry> m_entries;
};
