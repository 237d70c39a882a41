/*
 * Exchanges lists of file paths through the clipboard as file-drop blocks: a 20-byte header, then
 * null-terminated names closed by an empty one. SetFileList builds a block in BuildAndPlace and
 * gives it to the current backend; GetFileList fetches one, and ReadInto parses and filters it. An
 * optional marker travels as the first name, under a separate format that tells readers to take it
 * off again. The backend is shared by the process and replaceable, with an in-memory one as the
 * default.
 */
#include "tarnic/ClipboardManager.h"

#include <filesystem>
#include <utility>

#include "olvo/utf.h"

namespace {

// The list starts right after the header, which holds this offset in bytes 0 to 3 and the
// wide-character flag in bytes 16 to 19.
constexpr uint32_t kListOffset = 20;

olvo::Mutex g_backendLock;
// The reference may be used only while g_backendLock is held, as SetClipboardBackend assigns
// through it.
std::shared_ptr<IClipboardBackend>& Backend() OLVO_REQUIRES(g_backendLock) {
  static std::shared_ptr<IClipboardBackend> backend = std::make_shared<MemoryClipboard>();
  return backend;
}

// Shifting fixes the byte order whatever the host uses: 20 is stored as 14 00 00 00 in
// hexadecimal.
void PutLE32(std::vector<BYTE>& block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<BYTE>(value >> (8 * i));
}

uint32_t GetLE32(const std::vector<BYTE>& block, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | block[at + i];
  return v;
}

// The entries of a file-drop block, in order; false when the block is not
// one. Entries are read only within the block: an entry cut off by its end
// is dropped.
bool ParseFileDrop(const std::vector<BYTE>& block, std::vector<CString>& entries) {
  if (block.size() < kListOffset) return false;
  const size_t offset = GetLE32(block, 0);
  // The offset comes from the block itself, so it is checked before use. One equal to the block
  // size is accepted and gives an empty list.
  if (offset > block.size()) return false;
  const bool wide = GetLE32(block, 16) != 0;
  size_t pos = offset;
  if (!wide) {
    while (pos < block.size()) {
      size_t end = pos;
      while (end < block.size() && block[end] != 0) ++end;
      // An empty entry ends the list; reaching the end of the block means that the last entry had
      // no terminator.
      if (end == block.size() || end == pos) break;
      entries.push_back(CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(&block[pos]), end - pos)));
      pos = end + 1;
    }
  } else {
    while (pos + 1 < block.size()) {
      std::u16string text;
      size_t end = pos;
      // A wide terminator needs both bytes zero: 'A' is 41 00 and must not end the name.
      while (end + 1 < block.size() && (block[end] | block[end + 1]) != 0) {
        text += static_cast<char16_t>(block[end] | (block[end + 1] << 8));
        end += 2;
      }
      if (end + 1 >= block.size() || text.empty()) break;
      entries.push_back(CString(olvo::Utf16ToWide(text)));
      pos = end + 2;
    }
  }
  return true;
}

// Paths with these prefixes name places on a device rather than local files, so ReadInto accepts
// them without an existence check.
bool IsVirtualDevicePath(const CString& path) {
  return path.Find(L"INTERNAL:\\") >= 0 || path.Find(L"EXTERNAL:\\") >= 0;
}

}  // namespace

// ---- MemoryClipboard ----------------------------------------------------------

bool MemoryClipboard::IsDataAvailable(UINT format) const {
  olvo::MutexLock guard(m_lock);
  return m_data.count(format) != 0;
}

bool MemoryClipboard::GetData(UINT format, std::vector<BYTE>& block) const {
  olvo::MutexLock guard(m_lock);
  auto it = m_data.find(format);
  if (it == m_data.end() || !it->second) return false;
  block = *it->second;
  return true;
}

// Replaces the whole content, dropping blocks of other formats, whereas Offer adds a format beside
// them. While the clipboard is not openable, the old content stays and false is returned.
bool MemoryClipboard::SetData(UINT format, const ClipboardBlock& block) {
  olvo::MutexLock guard(m_lock);
  if (!m_openable) return false;
  m_data.clear();
  m_data[format] = block;
  return true;
}

void MemoryClipboard::SetOpenable(bool openable) {
  olvo::MutexLock guard(m_lock);
  m_openable = openable;
}

void MemoryClipboard::Offer(UINT format, std::vector<BYTE> block) {
  olvo::MutexLock guard(m_lock);
  m_data[format] = std::make_shared<const std::vector<BYTE>>(std::move(block));
}

void MemoryClipboard::Clear() {
  olvo::MutexLock guard(m_lock);
  m_data.clear();
}

// Returns a shared pointer by value, so a backend in use stays alive even if another thread
// replaces it.
std::shared_ptr<IClipboardBackend> GetClipboardBackend() {
  olvo::MutexLock guard(g_backendLock);
  return Backend();
}

// Passing null installs a fresh MemoryClipboard, so GetClipboardBackend does not return null.
void SetClipboardBackend(std::shared_ptr<IClipboardBackend> backend) {
  olvo::MutexLock guard(g_backendLock);
  Backend() = backend ? std::move(backend) : std::make_shared<MemoryClipboard>();
}

// ---- ClipboardManager ---------------------------------------------------------

ClipboardManager::ClipboardManager(int useClipboard) : m_useClipboard(useClipboard) {}

int ClipboardManager::SetFileList(const std::list<CString>& paths, const CString& marker) {
  return BuildAndPlace(paths, marker);
}

int ClipboardManager::SetFileList(const std::vector<CString>& paths, const CString& marker) {
  return BuildAndPlace(paths, marker);
}

// Rebuilds the names, the buffer and the shared block from scratch; the block reaches the backend
// only when m_useClipboard is set.
template <class Range>
int ClipboardManager::BuildAndPlace(const Range& paths, const CString& marker) {
  // A second call describes a new list; nothing of the first one is kept.
  m_utf8.clear();
  size_t total = 0;
  // The marker goes first: that is where a reader looks for it.
  if (!marker.IsEmpty()) m_utf8.push_back(marker.ToUtf8());
  for (const CString& path : paths) m_utf8.push_back(path.ToUtf8());
  for (const std::string& s : m_utf8) total += s.size() + 1;

  // Rounds up to a multiple of 32 that leaves at least 3 zero bytes after the names. A total of 9
  // gives 32 (20 + 9 + 3), a total of 10 gives 64.
  const size_t size = ((total + 22) / 32 + 1) * 32;
  // The zero fill supplies the name terminators, the closing empty entry and a wide flag of 0,
  // which marks the names as single-byte text.
  m_buffer.assign(size, 0);
  PutLE32(m_buffer, 0, kListOffset);
  size_t pos = kListOffset;
  for (const std::string& s : m_utf8) {
    std::copy(s.begin(), s.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += s.size() + 1;
  }
  m_bufferSize = static_cast<int>(size);
  m_format = marker.IsEmpty() ? CF_HDROP : CF_HDROP_WITH_MARKER;
  // The block is a constant copy, so later changes to m_buffer do not reach a clipboard that still
  // holds it.
  m_block = std::make_shared<const std::vector<BYTE>>(m_buffer);
  if (m_useClipboard) GetClipboardBackend()->SetData(m_format, m_block);
  return TRUE;
}

// Appends to `files` and prefers the plain format when both are present. `marker` is set only from
// the marker format and otherwise keeps its value.
int ClipboardManager::ReadInto(const IClipboardData& data, std::vector<CString>& files, CString& marker,
                               EMediaType type) {
  std::vector<BYTE> block;
  UINT format = 0;
  if (data.IsDataAvailable(CF_HDROP) && data.GetData(CF_HDROP, block)) {
    format = CF_HDROP;
  } else if (data.IsDataAvailable(CF_HDROP_WITH_MARKER) && data.GetData(CF_HDROP_WITH_MARKER, block)) {
    format = CF_HDROP_WITH_MARKER;
  } else {
    return FALSE;
  }
  std::vector<CString> entries;
  if (!ParseFileDrop(block, entries)) return FALSE;

  size_t first = 0;
  if (format == CF_HDROP_WITH_MARKER && !entries.empty()) {
    marker = entries[0];
    first = 1;
  }
  const int wanted = static_cast<int>(type);
  for (size_t i = first; i < entries.size(); ++i) {
    const CString& path = entries[i];
    // All wanted bits must be present, not just one. A type of 0 therefore lets through every
    // path, including unknown extensions.
    if ((CFileFormat::RetrieveFileMediaType(path) & wanted) != wanted) continue;
    if (IsVirtualDevicePath(path)) {
      files.push_back(path);
      continue;
    }
    std::error_code ec;
    // The error_code overload does not throw on a file system error; such a path is left out like
    // a missing one.
    if (std::filesystem::exists(path.ToUtf8(), ec)) files.push_back(path);
  }
  m_format = 0;
  return TRUE;
}

int ClipboardManager::GetFileList(const IClipboardData& data, std::vector<CString>& files, CString& marker,
                                  EMediaType type) {
  return ReadInto(data, files, marker, type);
}

// Unlike the vector overload, which appends, this one replaces the content of `files`, leaving it
// empty on failure.
int ClipboardManager::GetFileList(const IClipboardData& data, std::list<CString>& files, CString& marker,
                                  EMediaType type) {
  std::vector<CString> found;
  files.clear();
  const int result = ReadInto(data, found, marker, type);
  files.assign(found.begin(), found.end());
  return result;
}

int ClipboardManager::GetFileList(std::list<CString>& files, CString& marker, EMediaType type) {
  return GetFileList(*GetClipboardBackend(), files, marker, type);
}

int ClipboardManager::GetFileList(std::vector<CString>& files, CString& marker, EMediaType type) {
  return GetFileList(*GetClipboardBackend(), files, marker, type);
}

// Runs a complete read into throwaway variables, so the answer reflects the same type and
// existence checks as a real paste.
int ClipboardManager::CheckPasteFile(EMediaType type) {
  std::vector<CString> files;
  CString marker;
  return GetFileList(files, marker, type) && !files.empty() ? TRUE : FALSE;
}
