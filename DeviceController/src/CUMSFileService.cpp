#include "devicecontroller/CUMSFileService.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "devicecontroller/CDeviceJob.h"
#include "devicecontroller/DataStore.h"
#include "devicecontroller/DeviceFileInfo.h"
#include "devicecontroller/FileStore.h"
#include "devicecontroller/IJobDevice.h"
#include "devicecontroller/MountTable.h"
#include "devicecontroller/internal/FlushPipeline.h"
#include "devicecontroller/internal/VolumeIo.h"
#include "olvo/signal_stack.h"
#include "olvo/utf.h"
#include "tarnic/Log.h"
#include "tarnic/SUtil.h"

using volumeio::Fd;

namespace {

constexpr int kDeleteRetries = 10;
constexpr DWORD kDeleteRetryPauseMs = 500;
// Unwritten bytes a copy to the volume may leave behind it; the files in
// flight together leave at most kInFlight.bytes.
constexpr UINT64 kWriteBehind = 8u << 20;
// Enough files for one flush of the device to serve many: 256 small tracks
// or eight large ones share one, which is what keeps a copy at the speed of
// copying everything and flushing once at the end. A bound on what waits
// for the flush, too: at most 64 MB is written but not yet on the device.
constexpr FlushPipeline::Limits kInFlight{256, 64u << 20};
// Deletes in flight: a delete waiting for the flusher holds a few hundred
// bytes, and every one in a group shares its folder's one flush, which
// costs as much as thousands of unlinks. A large delete makes groups of
// thousands.
constexpr size_t kDeletesInFlight = 4096;
constexpr char kMountInfo[] = "/proc/self/mountinfo";

CString Wide(const std::string& s) { return CString::FromUtf8(s); }

// Whether a path of the PC holds a NUL: the kernel would read it only up to
// there, a path other than the one asked for.
bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

CString TrimmedRoot(CString root) {
  while (root.GetLength() > 1 && root[root.GetLength() - 1] == L'/') root.Delete(root.GetLength() - 1);
  return root;
}

// The path of the first `count` parts below `root`.
CString JoinParts(const CString& root, const std::vector<std::string>& parts, size_t count) {
  CString path = root;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    path += L'/';
    path += Wide(parts[i]);
  }
  return path;
}

// A device-relative file path: its folder ("/" for the root) and its name.
CString JoinRelative(const CString& folder, const CString& name) {
  return folder.IsEmpty() || folder == L"/" ? L"/" + name : folder + L"/" + name;
}

// The kind of a directory entry without following a link: 'd' folder,
// 'f' regular file, 0 anything else (links, devices, pipes, sockets).
char EntryKind(int dirFd, const dirent* e) {
  unsigned char type = e->d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
  }
  return type == DT_DIR ? 'd' : type == DT_REG ? 'f' : 0;
}

// Whether the name passes an upload filter ("mp3;wma"): an empty filter or
// "*" takes every file, otherwise the filter must hold the name's last
// three characters.
bool PassesFilter(const CString& filter, CString name) {
  if (filter.IsEmpty() || filter == L"*") return true;
  CString lowerFilter = filter;
  lowerFilter.MakeLower();
  name.MakeLower();
  return lowerFilter.Find(name.Right(3)) >= 0;
}

// Gives a copy's timestamps (those of its source `st`) to its target, as
// copying a file on the volume's home platform does.
void CopyTimes(const struct stat& st, int dst) {
  const timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(dst, times);
}

void CopyTimes(int src, int dst) {
  if (struct stat st {}; fstat(src, &st) == 0) CopyTimes(st, dst);
}

// Deletes on a worker thread of its own and waits at most `timeoutMs` for
// it. The worker holds only its own copies, so it may outlive the call (and
// the service) when the device hangs. -1 when the time ran out.
int UnlinkWithin(int dirFd, const std::string& name, DWORD timeoutMs) {
  struct Cell {
    olvo::Mutex lock;
    std::condition_variable done;
    bool finished OLVO_GUARDED_BY(lock) = false;
    int error OLVO_GUARDED_BY(lock) = 0;
  };
  auto cell = std::make_shared<Cell>();
  const int fd = ::dup(dirFd);
  if (fd < 0) return errno;
  std::thread([cell, fd, name] {
    olvo::PrepareSignalStack();
    const int error = volumeio::UnlinkWithRetries(fd, name, kDeleteRetries, kDeleteRetryPauseMs);
    ::close(fd);
    {
      olvo::MutexLock lock(cell->lock);
      cell->finished = true;
      cell->error = error;
    }
    cell->done.notify_all();
  }).detach();
  olvo::MutexLock lock(cell->lock);
  if (!lock.WaitFor(cell->done, std::chrono::milliseconds(timeoutMs),
                    [&]() OLVO_REQUIRES(cell->lock) { return cell->finished; })) {
    return -1;
  }
  return cell->error;
}

// The default shared flush of a group of landed copies, whose data is on
// the device already (each waited for as it landed). A few files are
// flushed one by one, which waits for nothing else on the volume; for many,
// one flush of the whole volume writes every name and size at once rather
// than one a file (each flush of a file also has the device empty its write
// cache).
int FlushGroup(int rootFd, const std::vector<int>& files) {
  constexpr size_t kFewFiles = 2;
  if (files.size() > kFewFiles) return ::syncfs(rootFd) == 0 ? 0 : errno;
  for (const int fd : files) {
    if (::fsync(fd) != 0) return errno;
  }
  return 0;
}

// Whether the file system commits its metadata through one journal in the
// order it was changed, so that a folder's flush commits every change made
// before it on the volume (the group's sizes and names among them) and has
// the device empty its write cache once. FAT keeps a file's size in its
// folder entry, written only with the file: not so there. Nor on an ext4
// without a journal, whose folder flush writes the folder alone.
bool CommitsInOrder(const std::string& fsType, dev_t device) {
  if (fsType == "xfs") return true;
  return (fsType == "ext4" || fsType == "ext3") && volumeio::HasJournal(device);
}

// The shared flush on such a file system: the flush of the group's folders
// that follows (SealCopies) is all it takes.
int FlushGroupByItsFolders(int /*rootFd*/, const std::vector<int>& /*files*/) { return 0; }

// Runs an operation that may end later (`start` hands it the callback that
// hears the result) and waits for its result.
DWORD AwaitResult(const std::function<DWORD(std::function<void(DWORD)>)>& start) {
  struct Outcome {
    olvo::Mutex lock;
    std::condition_variable ready;
    bool known OLVO_GUARDED_BY(lock) = false;
    DWORD result OLVO_GUARDED_BY(lock) = kUmsFailed;
  };
  auto outcome = std::make_shared<Outcome>();
  const DWORD result = start([outcome](DWORD r) {
    olvo::MutexLock lock(outcome->lock);
    outcome->result = r;
    outcome->known = true;
    outcome->ready.notify_all();
  });
  if (result != kUmsPending) return result;
  olvo::MutexLock lock(outcome->lock);
  lock.Wait(outcome->ready, [&]() OLVO_REQUIRES(outcome->lock) { return outcome->known; });
  return outcome->result;
}

}  // namespace

// A copy written to its temporary, waiting for the flusher.
struct CUMSFileService::WrittenFile : FlushPipeline::Work {
  explicit WrittenFile(CUMSFileService& owner) : service(owner) {}
  bool Land(bool abandoned) override {
    try {
      return service.LandCopy(*this, abandoned);
    } catch (...) {
      TLOG(3, L"<UMS> ! finishing the copy of %s failed unexpectedly", source);
      landed = false;
      result = kUmsFailed;
      service.Discard(folder->Get(), file, temporary);
      return false;
    }
  }
  void Report(bool sealed) override {
    try {
      service.ReportCopy(*this, sealed);
    } catch (...) {
      TLOG(3, L"<UMS> ! finishing the copy of %s failed unexpectedly", source);
      result = kUmsFailed;
    }
    // The last copy in flight lets its folder go: an open folder would keep
    // the volume from being unmounted.
    folder.reset();
    if (--service.m_copiesInFlight == 0) service.ReleaseCopyFolder();
    // Whoever waits for the copy must hear its end, once.
    if (auto tell = std::exchange(done, nullptr)) tell(result);
  }

  CUMSFileService& service;
  Fd file;  // the temporary, written; its lock holds off the cleaner
  std::shared_ptr<const Fd> folder;  // the target folder, shared with the copies before and after it
  std::string temporary, name;
  bool replace = false;
  UINT64 bytes = 0;
  CString source, targetFolder, destination;
  int storage = 0;
  CDeviceJob* job = nullptr;
  std::function<void(DWORD)> done;
  DWORD result = kUmsSuccess;
  bool landed = false;    // under its name, waiting for the group's flush
  bool replaced = false;  // its name held a file before
  // The source, when the copy holds exactly its bytes as they were
  // throughout the copy: its properties read before are this file's too.
  std::optional<FileIdentity> content;
};

// A delete waiting for its turn on the flusher.
struct CUMSFileService::DeletedFile : FlushPipeline::Work {
  explicit DeletedFile(CUMSFileService& owner) : service(owner) {}
  // A delete that fails does not abandon the file after it: true always.
  bool Land(bool /*abandoned*/) override {
    try {
      service.LandDelete(*this);
    } catch (...) {
      TLOG(3, L"<UMS> ! deleting %s failed unexpectedly", path);
      result = kUmsFailed;
    }
    return true;
  }
  void Report(bool /*sealed: the deletes' own flush is in `flushed`*/) override {
    try {
      service.ReportDelete(*this);
    } catch (...) {
      TLOG(3, L"<UMS> ! deleting %s failed unexpectedly", path);
      result = kUmsFailed;
    }
    --service.m_deletesInFlight;
    if (auto tell = std::exchange(done, nullptr)) tell(result);
  }
  // An unlink: a large delete's burst shares one flush of its folder.
  bool JoinsLate() const override { return true; }

  CUMSFileService& service;
  int storage = 0;
  CString path;
  DWORD timeoutMs = 0;
  std::function<bool()> cancelled;
  std::function<void(DWORD)> done;
  std::shared_ptr<Fd> folder;  // the file's folder, once it is deleted
  bool deleted = false;   // unlinked, its folder not yet known flushed
  bool flushed = false;   // its folder flushed after the unlink
  bool checked = false;   // the path was looked at (present or missing)
  bool forgotten = false; // gone from the index and its store with its group
  DWORD result = kUmsSuccess;
};

CUMSFileService::CUMSFileService(IJobDevice* owner, std::optional<VolumeIdentity> volume)
    : m_owner(owner),
      m_deviceID(owner ? owner->GetDeviceID() : CString()),
      m_root(TrimmedRoot(owner ? owner->GetVolumeRoot() : CString())),
      m_rootNative(m_root.ToUtf8()),
      m_flushFile([](int fd, const std::string&) { return volumeio::WaitForData(fd); }),
      m_flushGroup(FlushGroup),
      m_flushFolder([](int folderFd) { return ::fsync(folderFd) == 0 ? 0 : errno; }),
      m_names(std::make_unique<volumeio::FolderNames>()),
      m_pipeline(std::make_unique<FlushPipeline>(
          kInFlight, [this](const std::vector<FlushPipeline::Work*>& landed) {
            // Every work this service hands over is a WrittenFile or a
            // DeletedFile (never both in one group).
            std::vector<WrittenFile*> files;
            std::vector<DeletedFile*> deleted;
            for (FlushPipeline::Work* work : landed) {
              if (auto* gone = dynamic_cast<DeletedFile*>(work)) deleted.push_back(gone);
              else files.push_back(static_cast<WrittenFile*>(work));
            }
            SealDeletes(deleted);
            return files.empty() || SealCopies(files);
          })) {
  if (volume) {
    m_volume = *volume;
  } else {
    struct stat st {};
    if (!m_root.IsEmpty() && ::stat(m_rootNative.c_str(), &st) == 0) m_volume = {st.st_dev, st.st_ino, {}};
    else TLOG(3, L"<UMS> ! volume %s cannot be read: %s", m_root, CString::FromUtf8(std::strerror(errno)));
  }
  if (m_volume.fsType.empty() && m_volume.inode != 0) {
    if (auto mount = MountTable::Read(kMountInfo).Find(m_volume.device)) m_volume.fsType = mount->fsType;
  }
  m_fatNames = volumeio::HasFatNames(m_volume.fsType);
  if (CommitsInOrder(m_volume.fsType, m_volume.device)) {
    m_flushGroup = FlushGroupByItsFolders;
  } else if (m_volume.fsType == "ext4" || m_volume.fsType == "ext3") {
    TLOG(1, L"<UMS> volume %s has no journal: every copy is flushed on its own", m_root);
  }
  TLOG(1, L"<UMS> volume %s: %s", m_root, Wide(m_volume.fsType.empty() ? "file system unknown" : m_volume.fsType));
  InitFileStores();
}

CUMSFileService::~CUMSFileService() { m_pipeline->Drain(); }

void CUMSFileService::InitFileStores() {
  if (m_deviceID.IsEmpty()) return;
  for (int type = StoreType_FileMusic; type <= StoreType_FileEtc; ++type) {
    FileStore* store = DataStore::GetInstance()->GetFileStore(m_deviceID, type);
    if (!store) continue;
    store->RemoveAll(0);
    m_stores[type - StoreType_FileMusic] = store;
  }
}

FileEventDelegate* CUMSFileService::StoreFor(int mediaKind) const {
  auto it = m_stores.find(mediaKind);
  return it == m_stores.end() ? nullptr : it->second;
}

CString CUMSFileService::RelativePath(const CString& fullPath) const {
  CString relative = GetPathWithoutDrive(m_root, fullPath);
  return relative.IsEmpty() ? CString(L"/") : relative;
}

Fd CUMSFileService::OpenVolume(const wchar_t* operation) const {
  if (m_rootNative.empty()) {
    _Log(3, operation, __LINE__, L"<UMS> ! the earbud has no volume");
    return Fd();
  }
  Fd root(::open(m_rootNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!root.Valid() || fstat(root.Get(), &st) != 0) {
    _Log(3, operation, __LINE__, L"<UMS> ! volume %s cannot be opened: %s", m_root,
         CString::FromUtf8(std::strerror(errno)));
    return Fd();
  }
  if (st.st_dev != m_volume.device || st.st_ino != m_volume.inode) {
    // Unmounted, or something else mounted there: the folder now belongs to
    // another file system, possibly the PC's own disk.
    _Log(3, operation, __LINE__, L"<UMS> ! %s is no longer the earbud's volume", m_root);
    return Fd();
  }
  return root;
}

bool CUMSFileService::IsVolumeGone() const {
  struct stat st {};
  return ::stat(m_rootNative.c_str(), &st) != 0 || st.st_dev != m_volume.device || st.st_ino != m_volume.inode;
}

volumeio::CopyHooks CUMSFileService::Hooks(CDeviceJob* job) const {
  volumeio::CopyHooks hooks;
  if (job) hooks.progress = [job](UINT64 done, UINT64 total) { job->OnProgress(done, total); };
  hooks.cancelled = [this] { return m_cancel.load() != 0; };
  hooks.targetGone = [this] { return IsVolumeGone(); };
  return hooks;
}

// ---- Listing ----

DWORD CUMSFileService::ListFile(CString target, int recursive, CDeviceJob* job, int registerRoot) {
  TLOG(1, L"TargetPath : %s", target);
  if (target.IsEmpty()) return kUmsFailed;
  m_pipeline->Drain();
  Fd root = OpenVolume(L"CUMSFileService::ListFile");
  if (!root.Valid()) return kUmsFailed;
  std::vector<std::string> parts;
  if (!volumeio::SplitBelowRoot(m_rootNative, target.ToUtf8(), parts)) {
    TLOG(3, L"<UMS> ! %s is not on the volume %s", target, m_root);
    return kUmsFailed;
  }
  Fd folder = volumeio::OpenFolder(root.Get(), parts, parts.size(), false);
  if (!folder.Valid()) {
    // Told apart from a failure only while the volume is still the
    // earbud's: a folder of a volume pulled meanwhile is missing too.
    if (errno == ENOENT && !IsVolumeGone()) {
      TLOG(1, L"<UMS> %s is not on the volume", target);
      return kUmsPathMissing;
    }
    return kUmsFailed;
  }
  const CString full = JoinParts(m_root, parts, parts.size());
  if (registerRoot == 1) m_index.AddFolder(kStorageInternal, full, RelativePath(full));
  return ListFolder(folder.Get(), full, recursive, 1, job) == 0 ? kUmsSuccess : kUmsFailed;
}

int CUMSFileService::ListFolder(int folderFd, const CString& folder, int recursive, int notify, CDeviceJob* job) {
  if (m_cancel.load()) return 0;
  const int dupFd = ::dup(folderFd);
  DIR* dir = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
  if (!dir) {
    if (dupFd >= 0) ::close(dupFd);
    return 1;
  }
  struct Entry {
    std::unique_ptr<DeviceFileInfo> record;
    std::string name;
    FileIdentity content;
  };
  // First pass: read the folder completely before anything is handed on.
  std::vector<Entry> entries;
  std::vector<std::string> temporaries;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const char kind = EntryKind(dirfd(dir), e);
    // Links are never followed (a link can lead in a circle, or off the
    // volume), and only files and folders are listed.
    if (kind == 0) continue;
    if (kind == 'd' && name[0] == '.') continue;  // hidden folders (.thumbnails and the like)
    if (kind == 'f' && volumeio::IsTemporaryName(name)) {  // a copy's, not a track
      temporaries.push_back(name);
      continue;
    }
    const CString full = folder + L"/" + Wide(name);
    DirEntryInfo info;
    if (!ReadDirEntryInfo(full, info)) continue;
    Entry entry{MakeDeviceFileInfo(m_root, full, info), name, info.identity};
    entry.record->mediaKind = kind == 'd' ? kMediaKindOther : GetMediaKind(entry.record->name);
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  // What copies that never ended left (the program or the machine stopped,
  // the earbud was pulled) goes as the folder is listed, as every start
  // with the earbud lists it: unseen, such files only take up its room.
  if (!temporaries.empty()) {
    if (const int removed = volumeio::RemoveStaleTemporaries(folderFd, temporaries)) {
      TLOG(1, L"<UMS> removed %d unfinished copies from %s", removed, folder);
    }
  }
  // Second pass; a cancel drops the records not yet handed on.
  for (Entry& entry : entries) {
    if (m_cancel.load()) break;
    if (entry.record->isFolder) {
      const CString full = entry.record->fullPath;
      m_index.AddFolder(kStorageInternal, full, RelativePath(full));
      if (job) job->AddListingResult(full);
      if (recursive) {
        Fd child(::openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.Valid()) ListFolder(child.Get(), full, recursive, notify, job);
      }
      continue;
    }
    AddToStore(std::move(entry.record), notify == 0 ? 1 : 0, job, &entry.content);
  }
  return 0;
}

bool CUMSFileService::AddToStore(std::unique_ptr<DeviceFileInfo> record, int silent, CDeviceJob* job,
                                 const FileIdentity* content) {
  auto* store = static_cast<FileStore*>(StoreFor(record->mediaKind));
  if (!store) {
    TLOG(1, L"<UMS> ! Failed insert File Info.");
    return false;
  }
  const CString full = record->fullPath;
  const CString relative = JoinRelative(record->relativeFolder, record->name);
  // A file the store already holds under the same path and storage is not
  // read again: the store would drop the new record anyway.
  if (auto known = store->FindItem(FileStore::MakeItemKey(*record))) {
    auto current = known->GetRecord();
    if (current && current->fullPath == full && current->storage == record->storage) return false;
  }
  FillMediaInfo(record.get(), content);
  if (!store->OnFileAdded(std::move(record), silent)) return false;
  if (job) job->AddListingResult(relative);
  m_index.AddFile(full, SUtil::GetFolderPath(full), relative);
  return true;
}

// ---- Folders ----

DWORD CUMSFileService::CreateFolder(int storage, CString path, int registerFolders) {
  m_pipeline->Drain();
  Fd root = OpenVolume(L"CUMSFileService::CreateFolder");
  std::vector<std::string> parts;
  if (!root.Valid() || !volumeio::SplitBelowRoot(m_rootNative, path.ToUtf8(), parts)) {
    TLOG(1, L"<UMS> Cannot create folder : %s(%d)", path, EINVAL);
    return kUmsFailed;
  }
  Fd folder = volumeio::OpenFolder(root.Get(), parts, parts.size(), true, [&](size_t count) {
    if (registerFolders != 1) return;
    const CString created = JoinParts(m_root, parts, count);
    m_index.AddFolder(storage, created, RelativePath(created));
  });
  if (!folder.Valid()) {
    TLOG(1, L"<UMS> Cannot create folder : %s(%d)", path, errno);
    return kUmsFailed;
  }
  return kUmsSuccess;
}

// ---- Copies to the volume ----

DWORD CUMSFileService::TransferFile(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                                   CString targetName) {
  return AwaitResult([&](std::function<void(DWORD)> done) {
    return StartTransfer(overwrite, job, storage, std::move(source), std::move(targetFolder), std::move(targetName),
                         std::move(done));
  });
}

DWORD CUMSFileService::StartTransfer(int overwrite, CDeviceJob* job, int storage, CString source,
                                    CString targetFolder, CString targetName, std::function<void(DWORD)> done) {
  TLOG(1, L"<UMS> (+) Transfer %s -> %s", source, targetFolder);
  // A delete in flight may be of the very name: it is done first.
  if (m_deletesInFlight.load() > 0) m_pipeline->Drain();
  // Also a copy that ends at once waits for a place, and then for the files
  // before it: every copy is reported in the order it was started.
  const std::shared_ptr<FlushPlace> place = m_pipeline->Begin();
  const DWORD result = WriteCopy(place, overwrite, job, storage, source, targetFolder, targetName, done);
  if (result != kUmsPending) {
    m_pipeline->Drop(place);
    if (m_copiesInFlight.load() == 0) ReleaseCopyFolder();
  }
  return result;
}

std::shared_ptr<const CUMSFileService::CopyFolder> CUMSFileService::HeldCopyFolder(const CString& targetFolder) {
  std::shared_ptr<const CopyFolder> held;
  {
    olvo::MutexLock lock(m_copyFolderLock);
    held = m_copyFolder;
  }
  if (!held || held->asked != targetFolder) return nullptr;
  // Still the folder its path leads to: not removed, renamed or replaced
  // by another writer meanwhile. A folder of the earbud's volume where the
  // path leads is also what OpenVolume checks the root for: that the
  // volume is still mounted there.
  struct stat st {};
  if (::lstat(held->native.c_str(), &st) != 0 || st.st_dev != held->device || st.st_ino != held->inode) {
    return nullptr;
  }
  return held;
}

std::shared_ptr<const CUMSFileService::CopyFolder> CUMSFileService::OpenCopyFolder(int rootFd,
                                                                                   const CString& targetFolder,
                                                                                   std::vector<std::string> parts) {
  auto opened = std::make_shared<CopyFolder>();
  opened->fd = std::make_shared<Fd>(volumeio::OpenFolder(rootFd, parts, parts.size(), true));
  struct stat st {};
  if (!opened->fd->Valid() || fstat(opened->fd->Get(), &st) != 0) return nullptr;
  opened->asked = targetFolder;
  opened->device = st.st_dev;
  opened->inode = st.st_ino;
  opened->native = m_rootNative;
  for (const std::string& part : parts) opened->native += "/" + part;
  opened->full = JoinParts(m_root, parts, parts.size());
  for (size_t count = 0; count <= parts.size(); ++count) {
    const CString path = JoinParts(m_root, parts, count);
    opened->chain.emplace_back(path, RelativePath(path));
  }
  opened->parts = std::move(parts);
  olvo::MutexLock lock(m_copyFolderLock);
  m_copyFolder = opened;
  return opened;
}

void CUMSFileService::ReleaseCopyFolder() {
  olvo::MutexLock lock(m_copyFolderLock);
  m_copyFolder.reset();
}

DWORD CUMSFileService::WriteCopy(const std::shared_ptr<FlushPlace>& place, int overwrite, CDeviceJob* job,
                                 int storage, const CString& source, const CString& targetFolder, CString targetName,
                                 std::function<void(DWORD)>& done) {
  // The folder the copy before went into serves again while it is still
  // the one its path leads to on the earbud's volume; otherwise the volume
  // and the folder are opened anew.
  std::shared_ptr<const CopyFolder> target = HeldCopyFolder(targetFolder);
  Fd root;
  if (!target) {
    root = OpenVolume(L"CUMSFileService::TransferFile");
    if (!root.Valid()) return kUmsFailed;
  }
  if (m_cancel.load()) {
    TLOG(1, L"<UMS> ! User canceled");
    m_cancel.store(0);
    return kUmsCancelled;
  }
  std::vector<std::string> parts;
  if (!target && !volumeio::SplitBelowRoot(m_rootNative, targetFolder.ToUtf8(), parts)) {
    TLOG(3, L"<UMS> ! %s is not on the volume %s", targetFolder, m_root);
    return kUmsRefused;
  }
  if (targetName.IsEmpty()) targetName = GetFileNameOfPath(source);
  // The file system would refuse the name only at the rename, once the
  // whole file is written.
  if (const wchar_t* problem = volumeio::NameProblem(targetName, m_fatNames)) {
    TLOG(3, L"<UMS> ! the volume (%s) cannot take the name \"%s\": %s", Wide(m_volume.fsType), targetName, problem);
    return kUmsRefused;
  }
  std::string name = targetName.ToUtf8();
  const std::string sourceNative = source.ToUtf8();
  if (HoldsNul(sourceNative)) {
    TLOG(3, L"<UMS> ! the source path holds a NUL character");
    return kUmsRefused;
  }

  Fd src(::open(sourceNative.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat srcStat {};
  if (!src.Valid() || fstat(src.Get(), &srcStat) != 0) {
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", errno);
    return kUmsFailed;
  }
  if (!S_ISREG(srcStat.st_mode)) {
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", EINVAL);
    return kUmsRefused;
  }

  // The target folder and its missing parents. Every folder on the way is
  // registered, so that the file can later be deleted from its store.
  if (!target) {
    target = OpenCopyFolder(root.Get(), targetFolder, std::move(parts));
    if (!target) {
      const int error = errno;
      TLOG(1, L"<UMS> ! Cannot create folder : %s(%d)", targetFolder, error);
      // A link (never followed) or a file on the way stays where it is.
      return error == ELOOP || error == ENOTDIR ? kUmsRefused : kUmsFailed;
    }
  }
  for (const auto& [full, relative] : target->chain) m_index.AddFolder(storage, full, relative);
  const int folder = target->fd->Get();
  // A file the volume holds under another case of the name is that file:
  // it is replaced (or kept) under its own name, as the volume would.
  // Nothing found is nothing there (the name as asked was looked up first).
  std::string held = m_names->Find(folder, name);
  const bool present = !held.empty();
  if (present) name = std::move(held);
  const CString destination = target->full + L"/" + Wide(name);

  struct stat existing {};
  if (present && fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (existing.st_dev == srcStat.st_dev && existing.st_ino == srcStat.st_ino) {
      TLOG(3, L"<UMS> ! %s is the source itself", destination);
      return kUmsRefused;
    }
    if (!overwrite || !S_ISREG(existing.st_mode)) {
      // The file there belongs to the user: it is left exactly as it is.
      TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", EEXIST);
      return kUmsRefused;
    }
  }
  CleanFolder(folder, target->parts);

  int error = 0;
  std::string temporary;
  Fd dst;
  m_names->Own(
      folder,
      [&] {
        dst = volumeio::CreateTemporary(folder, temporary, error);
        return error;
      },
      std::string());
  if (!dst.Valid()) {
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", error);
    return kUmsFailed;
  }
  volumeio::CopyHooks hooks = Hooks(job);
  hooks.cancelled = [this, &place] { return m_cancel.load() != 0 || place->Abandoned(); };
  // The volume was checked just now: the first chunk goes without.
  hooks.targetGone = [this, checked = true]() mutable { return !std::exchange(checked, false) && IsVolumeGone(); };
  hooks.writeBehind = kWriteBehind;
  UINT64 copied = 0;
  const volumeio::CopyEnd end =
      volumeio::CopyData(src.Get(), dst.Get(), static_cast<UINT64>(srcStat.st_size), hooks, copied, error);
  if (end != volumeio::CopyEnd::kDone) {
    Discard(folder, dst, temporary);
    if (end == volumeio::CopyEnd::kCancelled) {
      if (place->Abandoned()) {
        TLOG(1, L"<UMS> ! %s cancelled: the file before it could not be written", source);
      } else {
        TLOG(1, L"<UMS> ! User canceled");
        m_cancel.store(0);
      }
      return kUmsCancelled;
    }
    if (error == ENODEV) TLOG(3, L"<UMS> ! the volume went away while %s was copied", source);
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", error);
    return kUmsFailed;
  }
  // The source's times as the copy ends; a source that kept its size and
  // time through the copy was copied as it was read: whole, and unchanged.
  std::optional<FileIdentity> content;
  if (struct stat after {}; fstat(src.Get(), &after) == 0) {
    CopyTimes(after, dst.Get());
    if (copied == static_cast<UINT64>(srcStat.st_size) && IdentityOf(after) == IdentityOf(srcStat)) {
      content = IdentityOf(srcStat);
    }
  }

  auto written = std::make_shared<WrittenFile>(*this);
  written->file = std::move(dst);
  written->folder = target->fd;
  written->temporary = std::move(temporary);
  written->name = std::move(name);
  written->replace = overwrite != 0;
  written->bytes = copied;
  written->source = source;
  written->targetFolder = targetFolder;
  written->destination = destination;
  written->storage = storage;
  written->job = job;
  written->done = std::move(done);
  written->content = content;
  ++m_copiesInFlight;
  m_pipeline->Hand(place, std::move(written), std::min(copied, kWriteBehind));
  return kUmsPending;
}

bool CUMSFileService::LandCopy(WrittenFile& file, bool abandoned) {
  const int folder = file.folder->Get();
  if (abandoned) {
    Discard(folder, file.file, file.temporary);
    TLOG(1, L"<UMS> ! %s cancelled: the file before it could not be written", file.source);
    file.result = kUmsCancelled;
    return true;
  }
  // The device caches writes: the data must be on it before the file takes
  // its name. A write error here is this file's own.
  int error = m_flushFile(file.file.Get(), file.temporary);
  if (error == 0 && IsVolumeGone()) error = ENODEV;
  if (error == 0) {
    error = m_names->Own(
        folder,
        [&] {
          // Nearly always the name is free: one rename, which also tells
          // whether a file held it.
          int renamed = volumeio::RenameInFolder(folder, file.temporary, file.name, false);
          if (renamed == EEXIST && file.replace) {
            file.replaced = true;
            renamed = volumeio::RenameInFolder(folder, file.temporary, file.name, true);
          }
          return renamed;
        },
        file.name);
  }
  if (error != 0) {
    Discard(folder, file.file, file.temporary);
    if (error == ENODEV) TLOG(3, L"<UMS> ! the volume went away while %s was copied", file.source);
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : Error Code(%d)", error);
    // A name taken meanwhile, or one the file system refuses after all.
    file.result = error == EEXIST || error == EINVAL || error == ENAMETOOLONG ? kUmsRefused : kUmsFailed;
    return false;
  }
  file.landed = true;  // the file stays open for the group's flush
  return true;
}

bool CUMSFileService::SealCopies(const std::vector<WrittenFile*>& landed) {
  // The sizes, the renames and the folders of every file of the group,
  // committed together (see FlushGroup).
  Fd root = OpenVolume(L"CUMSFileService::SealCopies");
  std::vector<int> files;
  for (const WrittenFile* file : landed) files.push_back(file->file.Get());
  int error = root.Valid() ? m_flushGroup(root.Get(), files) : ENODEV;
  // Then each folder once: with nothing left to write, its flush still has
  // the device empty its write cache, which not every file system's volume
  // flush asks for.
  std::set<const Fd*> seen;  // the copies of one folder share its descriptor
  std::set<std::pair<dev_t, ino_t>> folders;
  for (const WrittenFile* file : landed) {
    if (error != 0) break;
    if (!seen.insert(file->folder.get()).second) continue;
    const int folder = file->folder->Get();
    struct stat st {};
    if (fstat(folder, &st) != 0) error = errno;
    else if (folders.insert({st.st_dev, st.st_ino}).second && ::fsync(folder) != 0) error = errno;
  }
  if (error != 0) {
    TLOG(1, L"<UMS> ! flushing %zu copied files failed: %s", landed.size(), CString::FromUtf8(std::strerror(error)));
  }
  return error == 0;
}

void CUMSFileService::ReportCopy(WrittenFile& file, bool sealed) {
  if (!file.landed) return;
  file.file.Reset();
  if (!sealed) {
    // Its name came before the flush that failed, so the file may not be
    // whole on the device: a new file gives the name up again. One that
    // replaced a file stays: the old one is gone already, and the new one's
    // data was written; removing it would leave nothing at all.
    m_names->Forget();
    if (file.replaced) {
      RemoveFromFileStore(file.destination, file.storage, 1);
    } else if (::unlinkat(file.folder->Get(), file.name.c_str(), 0) != 0 && errno != ENOENT) {
      TLOG(3, L"<UMS> ! %s stays behind: %s", file.destination, CString::FromUtf8(std::strerror(errno)));
    }
    TLOG(1, L"<UMS> ! Failed to write. PC to Device : %s was not flushed", file.source);
    file.result = kUmsFailed;
    return;
  }
  // A replaced file leaves its store first, so that the new record (size,
  // times, tags) takes its place.
  if (file.replaced) RemoveFromFileStore(file.destination, file.storage, 1);
  DirEntryInfo entry;
  if (!ReadDirEntryInfo(file.destination, entry)) {
    TLOG(1, L"<UMS> ! Cannot search file %d", errno);
    file.result = kUmsFailed;
    return;
  }
  std::unique_ptr<DeviceFileInfo> record = MakeDeviceFileInfo(m_root, file.destination, entry);
  record->mediaKind = GetMediaKind(record->name);
  record->storage = file.storage;
  AddToStore(std::move(record), 0, nullptr, file.content ? &*file.content : nullptr);
  if (file.job) file.job->OnFinalProgress(file.bytes, file.bytes);
  TLOG(1, L"<UMS> (-) Transfer %s -> %s", file.source, file.targetFolder);
}

void CUMSFileService::Discard(int folderFd, Fd& file, const std::string& temporary) {
  // Unlinked while still open and locked, so no cleaner takes it meanwhile.
  if (::unlinkat(folderFd, temporary.c_str(), 0) != 0 && errno != ENOENT) {
    TLOG(3, L"<UMS> ! %s stays behind: %s", Wide(temporary), CString::FromUtf8(std::strerror(errno)));
    olvo::MutexLock lock(m_cleanLock);
    m_cleanFolders.clear();
  }
  file.Reset();
}

void CUMSFileService::CleanFolder(int folderFd, const std::vector<std::string>& parts) {
  std::string key;
  for (const std::string& part : parts) key += "/" + part;
  {
    olvo::MutexLock lock(m_cleanLock);
    if (!m_cleanFolders.insert(key).second) return;
  }
  if (const int removed = volumeio::RemoveStaleTemporaries(folderFd)) {
    TLOG(1, L"<UMS> removed %d unfinished copies from %s", removed, JoinParts(m_root, parts, parts.size()));
  }
}

// ---- Deleting ----

DWORD CUMSFileService::DeleteContentsFromDevice(int storage, CString path, DWORD timeoutMs) {
  return AwaitResult([&](std::function<void(DWORD)> done) {
    return StartDelete(storage, std::move(path), timeoutMs, nullptr, std::move(done));
  });
}

DWORD CUMSFileService::StartDelete(int storage, CString path, DWORD timeoutMs, std::function<bool()> cancelled,
                                   std::function<void(DWORD)> done) {
  TLOG(1, L"<UMS> (+) %s", path);
  // A copy in flight may be of the very file: it lands, and joins its
  // store, before it is deleted.
  if (m_copiesInFlight.load() > 0) m_pipeline->Drain();
  auto work = std::make_shared<DeletedFile>(*this);
  work->storage = storage;
  work->path = std::move(path);
  work->timeoutMs = timeoutMs;
  work->cancelled = std::move(cancelled);
  work->done = std::move(done);
  const std::shared_ptr<FlushPlace> place = m_pipeline->Begin(kDeletesInFlight);
  ++m_deletesInFlight;
  m_pipeline->Hand(place, std::move(work), 0);
  return kUmsPending;
}

void CUMSFileService::AwaitPending() { m_pipeline->Drain(); }

void CUMSFileService::DeletesFollow(bool more) { m_pipeline->HoldSeal(more); }

void CUMSFileService::LandDelete(DeletedFile& file) {
  if (file.cancelled && file.cancelled()) {
    TLOG(1, L"<UMS> ! the delete of %s was cancelled", file.path);
    file.result = kUmsCancelled;
    return;
  }
  file.result = kUmsFailed;
  // The volume and the folders are opened once for a group of deletes (the
  // files of one folder, as a user deletes them).
  if (!m_deleteFolders.root) {
    m_deleteFolders.root = std::make_shared<Fd>(OpenVolume(L"CUMSFileService::DeleteContentsFromDevice"));
  }
  if (!m_deleteFolders.root->Valid()) return;
  if (LandDeleteInLatestFolder(file)) return;
  const int rootFd = m_deleteFolders.root->Get();
  std::vector<std::string> parts;
  if (!volumeio::SplitBelowRoot(m_rootNative, file.path.ToUtf8(), parts) || parts.empty()) {
    TLOG(3, L"<UMS> ! %s is not a file on the volume %s", file.path, m_root);
    return;
  }
  std::string key;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    key += '/';
    key += parts[i];
  }
  DeleteFolders::Folder& opened = m_deleteFolders.folders[key];
  if (!opened.fd) {
    opened.held = parts;
    opened.fd = std::make_shared<Fd>(volumeio::OpenFolder(rootFd, opened.held, parts.size() - 1, false));
    opened.error = opened.fd->Valid() ? 0 : errno;
  }
  // The folders' names as the volume holds them.
  std::copy(opened.held.begin(), opened.held.begin() + static_cast<std::ptrdiff_t>(parts.size() - 1), parts.begin());
  const std::shared_ptr<Fd> folder = opened.fd;
  const auto gone = [&] { Unlinked(file, folder); };
  // The next file of this folder may skip the above, when its path is this
  // one's up to its name: only a path that ends in a name (not a slash)
  // names the folder just opened.
  if (const size_t slash = file.path.str().rfind(L'/');
      folder->Valid() && slash != std::wstring::npos && slash + 1 < file.path.str().size()) {
    const std::wstring& asked = file.path.str();
    m_deleteFolders.latest = &opened;
    m_deleteFolders.latestAsked.assign(asked, 0, slash + 1);
    m_deleteFolders.latestHeld = JoinParts(m_root, parts, parts.size() - 1).str() + L'/';
  }
  // Nearly every file is there under the name asked for: it is unlinked
  // without a look first. Anything else (another case, a read-only or busy
  // file, a folder) takes the long way below.
  if (folder->Valid() && file.timeoutMs == 0 && UnlinkOwn(folder->Get(), parts.back()) == 0) {
    file.path = JoinParts(m_root, parts, parts.size());
    return gone();
  }
  struct stat st {};
  bool present = folder->Valid() && fstatat(folder->Get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  int lookupError = present ? 0 : folder->Valid() ? errno : opened.error;
  if (!present && lookupError == ENOENT && folder->Valid()) {
    // Another case of the name, as the volume finds it. A name already gone
    // costs a look-up, not a read of the whole folder each: the folder's
    // names are read once for every delete after (a resumed delete meets
    // thousands of names gone).
    if (std::string held = m_names->Find(folder->Get(), parts.back()); !held.empty() && held != parts.back()) {
      parts.back() = held;
      present = fstatat(folder->Get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      lookupError = present ? 0 : errno;
    }
  }
  const std::string& name = parts.back();
  // The path as the volume spells it: the stores and the index know it so.
  file.path = JoinParts(m_root, parts, parts.size());
  if (!present) {
    if (lookupError != ENOENT && lookupError != ENOTDIR) {
      TLOG(1, L"<UMS> ! Delete file failed => %d", lookupError);
      return;
    }
    file.result = kUmsPathMissing;
    file.checked = true;
    return;
  }
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    fchmodat(folder->Get(), name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
  }
  const int error = m_names->Own(
      folder->Get(),
      [&] {
        return file.timeoutMs > 0
                   ? UnlinkWithin(folder->Get(), name, file.timeoutMs)
                   : volumeio::UnlinkWithRetries(folder->Get(), name, kDeleteRetries, kDeleteRetryPauseMs);
      },
      std::string(), name);
  if (error < 0) {
    TLOG(1, L"<UMS> ! Delete of %s did not end within %u ms", file.path, file.timeoutMs);
    file.result = kUmsTimedOut;
    return;
  }
  if (error != 0) {
    // Also when a busy file outlasted every retry: it is still there, so
    // the stores keep it.
    TLOG(1, L"<UMS> ! Delete file failed => %d", error);
    return;
  }
  gone();
}

bool CUMSFileService::LandDeleteInLatestFolder(DeletedFile& file) {
  // A user's delete is most often of many files in one folder: each after
  // the first is unlinked by its name in the folder already open, without
  // splitting its path and joining it again.
  DeleteFolders& open = m_deleteFolders;
  const std::wstring& path = file.path.str();
  if (open.latest == nullptr || file.timeoutMs != 0 || path.size() <= open.latestAsked.size() ||
      path.compare(0, open.latestAsked.size(), open.latestAsked) != 0) {
    return false;
  }
  const std::wstring_view wideName = std::wstring_view(path).substr(open.latestAsked.size());
  if (wideName.find(L'/') != std::wstring_view::npos) return false;
  const std::string name = olvo::WideToUtf8(wideName);
  if (UnlinkOwn(open.latest->fd->Get(), name) != 0) return false;
  // The path as the volume spells it: the stores and the index know it so.
  if (open.latestAsked != open.latestHeld) file.path = CString(open.latestHeld + std::wstring(wideName));
  Unlinked(file, open.latest->fd);
  return true;
}

int CUMSFileService::UnlinkOwn(int folderFd, const std::string& name) {
  if (!volumeio::IsEntryName(name)) return EINVAL;
  return m_names->Own(
      folderFd, [&] { return ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 0 : errno; }, std::string(), name);
}

void CUMSFileService::Unlinked(DeletedFile& file, std::shared_ptr<Fd> folder) {
  file.result = kUmsSuccess;
  file.checked = true;
  file.deleted = true;
  file.folder = std::move(folder);
}

void CUMSFileService::SealDeletes(const std::vector<DeletedFile*>& deleted) {
  // One flush of a folder makes every unlink done in it before durable;
  // the group's deletes share each folder's descriptor.
  // A group's files lie in a few folders (most often one): a short list,
  // looked at from its latest folder, not a node made for every file.
  std::vector<std::pair<const Fd*, bool>> folders;  // flushed fine
  for (DeletedFile* file : deleted) {
    if (!file->deleted) continue;
    const Fd* folder = file->folder.get();
    auto at = std::find_if(folders.rbegin(), folders.rend(), [&](const auto& seen) { return seen.first == folder; });
    if (at == folders.rend()) {
      const int error = m_flushFolder(folder->Get());
      if (error != 0) TLOG(1, L"<UMS> ! flushing the folder of %s failed: %d", file->path, error);
      folders.emplace_back(folder, error == 0);
      at = folders.rbegin();
    }
    file->flushed = at->second;
  }
  // The next group opens the volume and its folders again.
  m_deleteFolders = DeleteFolders();
  // The files now gone for good (or found missing) leave the index and
  // their stores together: a store hears of a group's removals at once,
  // not one wake of its notifier a file. A file whose flush failed is left
  // to its report, which tries the flush again.
  std::map<FileEventDelegate*, std::vector<CString>> removed;
  for (DeletedFile* file : deleted) {
    if (!file->checked || (file->deleted && !file->flushed) || IsKnownFolder(file->path)) continue;
    file->forgotten = true;
    CString key;
    if (FileEventDelegate* store = Forget(file->path, file->storage, key)) removed[store].push_back(std::move(key));
  }
  for (auto& [store, keys] : removed) store->OnFilesRemoved(keys);
}

void CUMSFileService::ReportDelete(DeletedFile& file) {
  // Its folder's flush failed (or the group's flush did not cover it):
  // once more. A file gone from its folder but not from the device may be
  // back after an unplug: it is not reported gone, and the stores keep it.
  if (file.deleted && !file.flushed && m_flushFolder(file.folder->Get()) != 0) {
    TLOG(1, L"<UMS> ! the delete of %s could not be made durable", file.path);
    file.result = kUmsFailed;
    file.checked = false;
  }
  file.folder.reset();
  // One that left its stores with its group is done.
  if (!file.checked || file.forgotten) return;
  if (!IsKnownFolder(file.path)) {
    RemoveFromFileStore(file.path, file.storage, 1);
    return;
  }
  TLOG(1, L"<UMS> (-) %s : %d", file.path, static_cast<int>(file.result));
  file.result = kUmsFailed;
}

void CUMSFileService::RemoveFromFileStore(CString path, int storage, int notify) {
  CString key;
  FileEventDelegate* store = Forget(path, storage, key);
  if (notify == 1 && store != nullptr) store->OnFileRemoved(key);
}

FileEventDelegate* CUMSFileService::Forget(const CString& path, int storage, CString& key) {
  if (IsKnownFolder(path)) {
    if (!m_index.GetRelativePath(path, 1, key)) return nullptr;
    m_index.Remove(path, 1, storage == kStorageInternal ? 1 : 0, 1);
  } else if (!m_index.TakeFile(path, key)) {
    return nullptr;
  }
  if (key.IsEmpty()) {
    key = path;
    TLOG(1, L"Cannot get fullpath about %s : input path is %s", key, path);
  }
  key.MakeUpper();
  return StoreFor(GetMediaKind(path));
}

// ---- Copies to the PC ----

volumeio::CopyEnd CUMSFileService::CopyToPcFolder(int src, UINT64 size, int folderFd, const std::string& name,
                                                  CDeviceJob* job, int& error) const {
  std::string temporary;
  Fd dst = volumeio::CreateTemporary(folderFd, temporary, error);
  if (!dst.Valid()) return volumeio::CopyEnd::kFailed;
  UINT64 copied = 0;
  volumeio::CopyEnd end = volumeio::CopyData(src, dst.Get(), size, Hooks(job), copied, error);
  if (end == volumeio::CopyEnd::kDone) {
    CopyTimes(src, dst.Get());
    if (::close(dst.Release()) != 0) error = errno;
    else error = volumeio::RenameInFolder(folderFd, temporary, name, true);
    if (error != 0) end = volumeio::CopyEnd::kFailed;
  }
  if (end != volumeio::CopyEnd::kDone) {
    dst.Reset();
    ::unlinkat(folderFd, temporary.c_str(), 0);  // only ever the copy's own file
  } else if (job) {
    job->OnProgress(copied, copied);
  }
  return end;
}

DWORD CUMSFileService::UploadToPc(CString path, CString targetFolder, CString targetName, CString filter,
                                  int passThrough, CDeviceJob* job) {
  if (HoldsNul(path.ToUtf8()) || HoldsNul(targetFolder.ToUtf8()) || HoldsNul(targetName.ToUtf8())) {
    TLOG(1, L"<UMS> ! Failed to write. Device to PC => %d", EINVAL);
    return kUmsFailed;
  }
  struct stat st {};
  if (IsKnownFolder(path) || (::stat(path.ToUtf8().c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    return UploadFolderToPc(path, targetFolder, filter, passThrough, job);
  return UploadFileToPc(path, targetFolder + L"/" + targetName, job);
}

DWORD CUMSFileService::UploadFileToPc(CString source, CString target, CDeviceJob* job) {
  m_pipeline->Drain();
  Fd root = OpenVolume(L"CUMSFileService::UploadFileToPc");
  if (!root.Valid()) return kUmsFailed;
  if (m_cancel.load()) return kUmsCancelled;
  std::vector<std::string> parts;
  const std::string targetNative = target.ToUtf8();
  const size_t slash = targetNative.rfind('/');
  if (!volumeio::SplitBelowRoot(m_rootNative, source.ToUtf8(), parts) || parts.empty() ||
      slash == std::string::npos || slash + 1 == targetNative.size() || HoldsNul(targetNative)) {
    TLOG(1, L"<UMS> ! Failed to write. Device to PC => %d", EINVAL);
    return kUmsFailed;
  }
  Fd sourceFolder = volumeio::OpenFolder(root.Get(), parts, parts.size() - 1, false);
  if (sourceFolder.Valid()) {
    if (std::string held = volumeio::FindName(sourceFolder.Get(), parts.back()); !held.empty()) parts.back() = held;
  }
  Fd src(sourceFolder.Valid() ? ::openat(sourceFolder.Get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                              : -1);
  struct stat srcStat {};
  const std::string folderNative = slash == 0 ? std::string("/") : targetNative.substr(0, slash);
  const std::string name = targetNative.substr(slash + 1);
  Fd folder(::open(folderNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!src.Valid() || fstat(src.Get(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode) || !folder.Valid()) {
    TLOG(1, L"<UMS> ! Failed to write. Device to PC => %d", errno ? errno : EINVAL);
    return kUmsFailed;
  }
  int error = 0;
  const volumeio::CopyEnd end =
      CopyToPcFolder(src.Get(), static_cast<UINT64>(srcStat.st_size), folder.Get(), name, job, error);
  if (end == volumeio::CopyEnd::kDone) return kUmsSuccess;
  // A cancel stays in force: the rest of a folder upload ends with it.
  if (end == volumeio::CopyEnd::kCancelled) return kUmsCancelled;
  TLOG(1, L"<UMS> ! Failed to write. Device to PC => %d", error);
  return kUmsFailed;
}

DWORD CUMSFileService::UploadFolderToPc(CString sourceFolder, CString targetFolder, CString filter, int passThrough,
                                        CDeviceJob* job) {
  DWORD result = kUmsSuccess;
  if (!SUtil::CreateDirectoryRecursive(targetFolder)) {
    TLOG(1, L"<UMS> ! Cannot create folder : %s(%d)", targetFolder, errno);
    return kUmsFailed;
  }
  Fd root = OpenVolume(L"CUMSFileService::UploadFolderToPc");
  std::vector<std::string> parts;
  if (!root.Valid() || !volumeio::SplitBelowRoot(m_rootNative, sourceFolder.ToUtf8(), parts)) return kUmsFailed;
  Fd folder = volumeio::OpenFolder(root.Get(), parts, parts.size(), false);
  const int dupFd = folder.Valid() ? ::dup(folder.Get()) : -1;
  DIR* dir = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
  if (!dir) {
    if (dupFd >= 0) ::close(dupFd);
    return kUmsFailed;
  }
  const CString source = JoinParts(m_root, parts, parts.size());
  std::vector<std::pair<std::string, char>> entries;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || volumeio::IsTemporaryName(name)) continue;
    if (const char kind = EntryKind(dirfd(dir), e)) entries.emplace_back(name, kind);
  }
  closedir(dir);
  for (const auto& [nativeName, kind] : entries) {
    const CString name = Wide(nativeName);
    DWORD r = kUmsSuccess;
    if (kind == 'd') {
      r = UploadFolderToPc(source + L"/" + name, targetFolder + L"/" + name, filter, passThrough, job);
    } else if (PassesFilter(filter, name)) {
      r = UploadFileToPc(source + L"/" + name, targetFolder + L"/" + name, job);
    }
    if (r == kUmsCancelled) return r;
    if (r != kUmsSuccess) result = r;
  }
  return result;
}

// ---- Sizes ----

int CUMSFileService::GetStorageMemoryInfo(StorageMemoryInfo* info) {
  if (!info) return 1;
  UINT64 total = 0, free = 0;
  Fd root = OpenVolume(L"CUMSFileService::GetStorageMemoryInfo");
  if (root.Valid()) GetDriveFreeSpace(m_root, free, total);
  info->totalBytes = total;
  info->freeBytes = free;
  return 1;
}
