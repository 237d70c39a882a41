#pragma once
// File lists on the clipboard and in drag and drop, in the file-drop block
// layout (little-endian):
//   0  uint32  offset of the list: 20
//   4  int32   drop point x, y: 0, 0
//   12 uint32  non-client flag: 0
//   16 uint32  wide-character flag: 0
//   20 ...     each path UTF-8 and zero-terminated, then one more zero
// The block is zero-filled to ((L + 22) / 32 + 1) * 32 bytes, L being the sum
// of (UTF-8 length + 1) over the paths.
//
// A list may carry one marker entry (its own format); it is the first entry
// both when written and when read. Besides real files a list may carry
// virtual paths of an earbud's storage ("INTERNAL:\..." or "EXTERNAL:\..."),
// which are returned without checking the local disk.
//
// The clipboard itself is reached through IClipboardBackend. Until the
// desktop host installs its own, the process has an in-memory clipboard.
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/mutex.h"
#include "olvo/thread_annotations.h"
#include "olvo/types.h"
#include "tarnic/CFileFormat.h"

// Clipboard formats of a file list: CF_HDROP (olvo/types.h) and this one.
constexpr UINT CF_HDROP_WITH_MARKER = 19;

// A block of clipboard data, shared by whoever holds it.
using ClipboardBlock = std::shared_ptr<const std::vector<BYTE>>;

// Data offered in several formats: the clipboard's contents, or the data
// object of a drag and drop.
class IClipboardData {
 public:
  virtual ~IClipboardData() = default;
  virtual bool IsDataAvailable(UINT format) const = 0;
  // False when the format is not offered or cannot be fetched.
  virtual bool GetData(UINT format, std::vector<BYTE>& block) const = 0;
};

// The system clipboard.
class IClipboardBackend : public IClipboardData {
 public:
  // Replaces the whole content of the clipboard by `block` in `format`;
  // false (clipboard unchanged) when the clipboard cannot be opened.
  virtual bool SetData(UINT format, const ClipboardBlock& block) = 0;
};

// A clipboard kept in memory: the process clipboard until the desktop host
// provides one, the drag data object of tests.
class MemoryClipboard : public IClipboardBackend {
 public:
  bool IsDataAvailable(UINT format) const override;
  bool GetData(UINT format, std::vector<BYTE>& block) const override;
  bool SetData(UINT format, const ClipboardBlock& block) override;

  // While false, SetData fails as a busy clipboard does.
  void SetOpenable(bool openable);
  // Offers raw bytes in a format beside what is there.
  void Offer(UINT format, std::vector<BYTE> block);
  void Clear();

 private:
  mutable olvo::Mutex m_lock;
  std::map<UINT, ClipboardBlock> m_data OLVO_GUARDED_BY(m_lock);
  bool m_openable OLVO_GUARDED_BY(m_lock) = true;
};

// The process clipboard. Thread-safe.
std::shared_ptr<IClipboardBackend> GetClipboardBackend();
void SetClipboardBackend(std::shared_ptr<IClipboardBackend> backend);

class ClipboardManager {
 public:
  ClipboardManager() : ClipboardManager(1) {}
  // With a non-zero flag SetFileList puts the list on the clipboard; with 0
  // it only builds the block (GetHGlobal) for a drag source.
  explicit ClipboardManager(int useClipboard);
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // Builds the block from `paths` (and `marker` when not empty) and, with
  // the clipboard flag, places it on the clipboard. Each call starts afresh.
  // TRUE also when the clipboard could not be opened (it is then unchanged).
  int SetFileList(const std::list<CString>& paths, const CString& marker);
  int SetFileList(const std::vector<CString>& paths, const CString& marker);

  UINT GetFormat() const { return m_format; }
  ClipboardBlock GetHGlobal() const { return m_block; }
  int GetBufferSize() const { return m_bufferSize; }

  // Reads a file list from the clipboard, or from a dragged data object,
  // keeping the entries whose media type holds every bit of `type` (0 keeps
  // all) and that are existing files or virtual earbud paths. TRUE when a
  // file list was found, even if nothing passed. The list forms replace
  // `files`; the vector forms append to it. `marker` is set only when the
  // list carries one.
  int GetFileList(std::list<CString>& files, CString& marker, EMediaType type);
  int GetFileList(std::vector<CString>& files, CString& marker, EMediaType type);
  int GetFileList(const IClipboardData& data, std::list<CString>& files, CString& marker, EMediaType type);
  int GetFileList(const IClipboardData& data, std::vector<CString>& files, CString& marker, EMediaType type);

  // TRUE when the clipboard holds a file list with at least one entry that
  // GetFileList would return for `type`.
  int CheckPasteFile(EMediaType type);

 private:
  template <class Range>
  int BuildAndPlace(const Range& paths, const CString& marker);
  int ReadInto(const IClipboardData& data, std::vector<CString>& files, CString& marker, EMediaType type);

  int m_bufferSize = 0;
  std::vector<BYTE> m_buffer;
  std::vector<std::string> m_utf8;
  UINT m_format = 0;
  ClipboardBlock m_block;
  int m_useClipboard = 1;
};
