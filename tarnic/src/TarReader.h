#pragma once
// Reading tar archives (firmware packages) block by block.
//
// Besides the classic header, the reader understands what GNU tar writes
// for names that do not fit the 100-byte field (GNU long-name entries, the
// ustar prefix field and pax "path" records), so archives extract with the
// names they were made with, and pax "size" records, which carry the sizes
// of files of 8 GiB and more. Where records and headers disagree, the
// entries are those GNU tar reads (no data after a folder or a hard link,
// whatever its size field says); a pax global header that would set the
// name or size of every entry stops the walk as damaged.
#include <cstdint>
#include <optional>
#include <string>

struct TarHeader {
  std::string name;
  std::string mode;  // the 8 bytes as stored
  uint64_t uid = 0;
  uint64_t gid = 0;
  uint64_t size = 0;
  uint64_t mtime = 0;
  uint64_t chksum = 0;
  char typeflag = '\0';
  std::string linkname;
  // 1 "ustar  ", 2 "GNUtar ", 3 "ustar" with zero version, 0 anything else.
  int kind = 0;
  std::string magic;
  uint16_t version = 0;
  std::string uname;
  std::string gname;
  uint64_t devmajor = 0;
  uint64_t devminor = 0;
  std::string prefix;
};

struct TarEntry {
  bool end = false;
  // Set with `end` when the walk stopped on a damaged header rather than at
  // the archive's end marker.
  bool damaged = false;
  // Where the entry's data starts in the archive (TarReader::DataSize
  // bytes of it).
  uint64_t dataPosition = 0;
  uint64_t consumed = 0;      // data bytes read so far
  TarHeader header;
};

class TarReader {
 public:
  explicit TarReader(const std::string& archivePath);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  uint64_t ArchiveSize() const { return m_archiveSize; }

  // `skipZeroBlocks` walks past zero blocks instead of taking the first one
  // as the end of the archive.
  TarEntry FirstEntry(bool skipZeroBlocks = false);
  TarEntry NextEntry(bool skipZeroBlocks = false);

  // Reads up to `length` bytes of archive data at `position`; returns the
  // count read (short at the end of the archive).
  size_t ReadAt(uint64_t position, char* buffer, size_t length);

  // Octal field reader: leading blanks and zeros skipped; stops at a zero
  // byte or blank; any other non-octal character counts as the digit 0.
  static uint64_t ParseOctal(const char* field, int width);
  // A numeric field read strictly, as GNU tar reads it: leading blanks,
  // octal digits ended by the field's end, a zero byte or a blank; or the
  // base-256 form (first byte 0x80). Nothing when the field holds no number.
  static std::optional<uint64_t> ReadNumber(const char* field, int width);
  // True when the block's checksum field matches the sum of all its bytes
  // (the field itself counted as blanks), taken unsigned or signed (writers
  // differ); a zero or unreadable field never matches.
  static bool HeaderChecksumMatches(const unsigned char* block);
  // Parses one 512-byte header block; false when it does not count (its
  // checksum does not match, or its size cannot be read). A hard link's
  // size is 0 whatever its field holds, as GNU tar reads it.
  static bool ParseHeader(const unsigned char* block, TarHeader& header);
  // The bytes of data that follow the header of the entry `header`
  // describes (its size as a pax record gave it, if any): where the next
  // header is, and what a file entry holds. None after a folder, whatever
  // its size says, as GNU tar reads an archive.
  static uint64_t DataSize(const TarHeader& header);

 private:
  bool ReadBlock(unsigned char* block);

  std::string m_path;
  int m_fd = -1;  // read with pread only, so positions never go stale
  uint64_t m_next = 0;
  uint64_t m_archiveSize = 0;
  uint64_t m_bytesRead = 0;
};
