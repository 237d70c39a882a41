#pragma once
// Every file operation on one earbud's mass-storage volume: listing folders
// into the earbud's file stores, copying PC files onto the volume and
// volume files to the PC with progress and cancel, creating folders,
// deleting files, and the volume's sizes.
//
// The volume is the folder the earbud's storage is mounted on. Before every
// operation the service checks that the folder is still that mount (same
// device and root inode as when the service was made), so that nothing is
// ever written to, read from or deleted on the disk under an unmounted
// mount point. No operation leaves the volume or follows a symbolic link.
//
// A copy to the volume goes to a temporary name in the target folder, is
// flushed to the device and only then renamed: a copy that is reported
// complete survives an unplug, and one that fails or is cancelled leaves
// nothing under the real name. A failed copy never removes a file it did
// not create. A name the volume's file system would refuse is refused
// before anything is written. Temporaries that a vanished copy left behind
// are never listed, and the next copy into their folder removes them.
//
// Copies overlap in a pipeline: while written files are flushed, renamed
// and recorded on the service's flusher thread, the next ones
// (StartTransfer) are written on the job thread. The flusher takes every
// file written by then as one group: it waits for each one's data and
// renames it, then flushes the volume once for the whole group, so many
// small files cost one flush of the device rather than one each. At most
// 64 files, and 16 MB not yet flushed, are in flight. A file is reported
// complete (its last progress, its store record, its result) only once its
// data, its name and its folder are on the device, and in the order the
// copies were started. A file whose flush fails fails, and the one behind
// it is cancelled; when the group's flush fails, every file of the group
// that landed fails (and leaves its name again), and the file behind the
// group is cancelled. Deletes (StartDelete) take the same way: the flusher
// deletes each file in its turn and flushes each folder once for every
// file of the group deleted from it, so a delete is reported only once it
// is durable, in order, without a flush of its own. Copies and deletes do
// not share a group: each waits for the other kind in flight. Every other
// operation first waits for the copies in flight.
//
// Operations run on the earbud's job thread, one at a time; the end of a
// pipelined copy runs on the flusher thread. GetStorageMemoryInfo and
// SetCancelFlag may come from any thread.
#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devicecontroller/DeviceFileIndex.h"
#include "devicecontroller/DriveSpace.h"
#include "devicecontroller/IVolumeFileService.h"
#include "olvo/mutex.h"

class IJobDevice;
class FileEventDelegate;
class FlushPipeline;
class FlushPlace;
struct DeviceFileInfo;
struct FileIdentity;

// The volume helpers the private members below name; declared only, so that
// the helpers stay the library's own.
namespace volumeio {
class Fd;
class FolderNames;
struct CopyHooks;
enum class CopyEnd;
}  // namespace volumeio

class CUMSFileService : public IVolumeFileService {
 public:
  // The device and root inode of the volume as it was mounted for this
  // earbud, and its file system's type; by default those of the owner's
  // volume root now. An empty type is looked up in the mount table.
  struct VolumeIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string fsType;
  };

  // `owner` (not owned) gives the device id and the volume root. Empties the
  // earbud's four file stores.
  explicit CUMSFileService(IJobDevice* owner, std::optional<VolumeIdentity> volume = std::nullopt);
  ~CUMSFileService() override;
  CUMSFileService(const CUMSFileService&) = delete;
  CUMSFileService& operator=(const CUMSFileService&) = delete;

  DWORD ListFile(CString target, int recursive, CDeviceJob* job, int registerRoot) override;
  // Waits for the copy to be complete (or to fail).
  DWORD TransferFile(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                     CString targetName) override;
  // Returns kUmsPending once the data is written; `job` must then stay
  // alive until `done` has been called.
  DWORD StartTransfer(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                      CString targetName, std::function<void(DWORD result)> done) override;
  // Creates the folder and its missing parents below the volume root;
  // with `registerFolders` 1 the new folders go into the index.
  DWORD CreateFolder(int storage, CString path, int registerFolders);
  DWORD DeleteContentsFromDevice(int storage, CString path, DWORD timeoutMs) override;
  // Returns kUmsPending: the deletion follows on the flusher thread.
  DWORD StartDelete(int storage, CString path, DWORD timeoutMs, std::function<bool()> cancelled,
                    std::function<void(DWORD result)> done) override;
  void AwaitPending() override;
  void DeletesFollow(bool more) override;
  DWORD DeleteContentsFromDevice(int storage, CString path) { return DeleteContentsFromDevice(storage, path, 0); }
  // Forgets the path in the index and, with `notify` 1, removes its item
  // from its store. A path the index does not know changes nothing.
  void RemoveFromFileStore(CString path, int storage, int notify);

  // A volume folder goes through UploadFolderToPc, a file to
  // `targetFolder`/`targetName` through UploadFileToPc.
  DWORD UploadToPc(CString path, CString targetFolder, CString targetName, CString filter, int passThrough,
                   CDeviceJob* job);
  // Copies a volume file to the PC, replacing the target.
  DWORD UploadFileToPc(CString source, CString target, CDeviceJob* job);
  // Copies a volume folder to the PC with its subfolders; only files whose
  // name ends in an extension of `filter` ("mp3;wma"; empty or "*" for all).
  // Fails when any copy failed.
  DWORD UploadFolderToPc(CString sourceFolder, CString targetFolder, CString filter, int passThrough, CDeviceJob* job);

  // Always 1; both sizes 0 when the volume cannot be read.
  int GetStorageMemoryInfo(StorageMemoryInfo* info);
  int IsKnownFolder(const CString& path) const { return m_index.Contains(path, 1); }

  void SetCancelFlag(int value) override { m_cancel.store(value); }
  int GetCancelFlag() const { return m_cancel.load(); }
  const DeviceFileIndex& Index() const { return m_index; }
  const std::string& FileSystemType() const { return m_volume.fsType; }

  // Waits until a written copy's data is on the device: 0 or the errno
  // value, which fails that file. Tests slow it down or make it fail. Only
  // while no copy runs.
  using FileFlusher = std::function<int(int fd, const std::string& temporaryName)>;
  void SetFileFlusher(FileFlusher flusher) { m_flushFile = std::move(flusher); }
  // Makes a group of landed copies durable together, given the volume's
  // open root and the copies' open files: 0 or the errno value, which fails
  // them all. By default an fsync of each file when the group holds one or
  // two (large files: nothing else on the volume is waited for), else one
  // syncfs of the volume; on a file system whose journal commits in order
  // (ext4, XFS) nothing, since the flush of the group's folders that follows
  // commits the whole group. Tests slow it down or make it fail. Only while
  // no copy runs.
  using GroupFlusher = std::function<int(int rootFd, const std::vector<int>& files)>;
  void SetGroupFlusher(GroupFlusher flusher) { m_flushGroup = std::move(flusher); }
  // Makes the deletes done in an open folder durable: 0 or the errno value.
  // By default an fsync of the folder. Tests make it fail. Only while no
  // delete runs.
  using FolderFlusher = std::function<int(int folderFd)>;
  void SetFolderFlusher(FolderFlusher flusher) { m_flushFolder = std::move(flusher); }

 private:
  void InitFileStores();
  // Opens the volume root and checks that it is still the earbud's mount;
  // invalid (and logged) otherwise.
  volumeio::Fd OpenVolume(const wchar_t* operation) const;
  bool IsVolumeGone() const;
  // Lists the open folder `folderFd` whose path is `folder`; 0 done, 1 when
  // it cannot be read.
  int ListFolder(int folderFd, const CString& folder, int recursive, int notify, CDeviceJob* job);
  // Hands a new file record to its store and the index; false when the
  // store has no place for it or already held it. `content`: see
  // FillMediaInfo.
  bool AddToStore(std::unique_ptr<DeviceFileInfo> record, int silent, CDeviceJob* job,
                  const FileIdentity* content = nullptr);
  FileEventDelegate* StoreFor(int mediaKind) const;
  CString RelativePath(const CString& fullPath) const;
  volumeio::CopyHooks Hooks(CDeviceJob* job) const;
  // Copies the open file `src` of `size` bytes into the open PC folder
  // `folderFd` as `name`, replacing it, through a temporary name that takes
  // the real one only when the copy is whole; a failed or cancelled copy
  // leaves nothing behind. `error` holds errno on failure.
  volumeio::CopyEnd CopyToPcFolder(int src, UINT64 size, int folderFd, const std::string& name, CDeviceJob* job,
                                   int& error) const;

  struct WrittenFile;
  // The job thread's part of a copy to the volume, in its place of the
  // pipeline: checks, folders, the data. Returns the result when it ends
  // there, or hands the written file over to the flusher.
  DWORD WriteCopy(const std::shared_ptr<FlushPlace>& place, int overwrite, CDeviceJob* job, int storage,
                  const CString& source, const CString& targetFolder, CString targetName,
                  std::function<void(DWORD)>& done);
  // The flusher's part, first for each file of a group: its data flushed,
  // its name given. False when the file failed.
  bool LandCopy(WrittenFile& file, bool abandoned);
  // Then once for the group's landed files: the volume and their folders
  // flushed. False when that failed.
  bool SealCopies(const std::vector<WrittenFile*>& landed);
  // Then for each file: store record, last progress, result; a landed file
  // whose group could not be sealed fails and gives its name up.
  void ReportCopy(WrittenFile& file, bool sealed);
  struct DeletedFile;
  // The flusher's part of a delete, in its turn: the file deleted (not yet
  // flushed).
  void LandDelete(DeletedFile& file);
  // Unlinks a file of the folder of the latest delete; false when it takes
  // the long way (another folder, a name not there, a time limit).
  bool LandDeleteInLatestFolder(DeletedFile& file);
  // Unlinks `name` in the folder, keeping the folder's names read for
  // look-ups current: 0 or the errno value.
  int UnlinkOwn(int folderFd, const std::string& name);
  // `file` is gone from `folder`, which is flushed with its group.
  void Unlinked(DeletedFile& file, std::shared_ptr<volumeio::Fd> folder);
  // Once for a group's deletes: each of their folders flushed once.
  void SealDeletes(const std::vector<DeletedFile*>& deleted);
  // Then for each: its folder flushed unless the group's flush covered it,
  // the stores updated, the result.
  void ReportDelete(DeletedFile& file);
  // The folder copies go into, open for the copies after.
  struct CopyFolder;
  // The folder the last copy went into when `targetFolder` is that one and
  // it is still on the earbud's volume where its path leads; else null.
  std::shared_ptr<const CopyFolder> HeldCopyFolder(const CString& targetFolder);
  // Opens (and makes, when missing) the folder of `parts` below the open
  // volume root and keeps it for the copies after; null with errno set.
  std::shared_ptr<const CopyFolder> OpenCopyFolder(int rootFd, const CString& targetFolder,
                                                   std::vector<std::string> parts);
  // Lets the folder go (the copies that hold it keep it open until they end).
  void ReleaseCopyFolder();
  // Forgets the path in the index: the store its item is in (null for
  // none, or a path the index does not know) and the item's key there.
  FileEventDelegate* Forget(const CString& path, int storage, CString& key);
  // Removes a copy's temporary after a failure.
  void Discard(int folderFd, volumeio::Fd& file, const std::string& temporary);
  // Removes stale temporaries from a folder the first time this service
  // copies into it (and again after one of its own could not be removed).
  void CleanFolder(int folderFd, const std::vector<std::string>& parts);

  IJobDevice* const m_owner;
  const CString m_deviceID;
  const CString m_root;        // without a trailing "/"
  const std::string m_rootNative;
  VolumeIdentity m_volume;
  DeviceFileIndex m_index;
  std::atomic<int> m_cancel{0};
  // Copies and deletes handed to the flusher and not yet reported.
  std::atomic<int> m_copiesInFlight{0};
  std::atomic<int> m_deletesInFlight{0};
  std::map<int, FileEventDelegate*> m_stores;  // media kind → the earbud's store of that kind
  bool m_fatNames = false;                      // the volume takes names by FAT's rules
  FileFlusher m_flushFile;
  GroupFlusher m_flushGroup;
  FolderFlusher m_flushFolder;
  // The volume and the folders a group of deletes works in, opened once
  // for the group: the flusher's own.
  struct DeleteFolders {
    struct Folder {
      std::shared_ptr<volumeio::Fd> fd;
      std::vector<std::string> held;  // the path's parts as the volume holds them
      int error = 0;                  // why it could not be opened
    };
    std::shared_ptr<volumeio::Fd> root;
    std::map<std::string, Folder> folders;  // by the parts asked for
    // The folder of the latest file, for the next one in it: its path up to
    // and with the last slash, as asked and as the volume holds it.
    const Folder* latest = nullptr;
    std::wstring latestAsked;
    std::wstring latestHeld;
  };
  DeleteFolders m_deleteFolders;
  struct CopyFolder {
    CString asked;                      // the target folder as the copy asked for it
    std::vector<std::string> parts;     // its parts below the root, as the volume holds them
    std::string native;                 // its path
    CString full;                       // its path, as the stores know it
    std::vector<std::pair<CString, CString>> chain;  // it and the folders above it: path, relative path
    std::shared_ptr<const volumeio::Fd> fd;
    dev_t device = 0;
    ino_t inode = 0;
  };
  olvo::Mutex m_copyFolderLock;
  std::shared_ptr<const CopyFolder> m_copyFolder OLVO_GUARDED_BY(m_copyFolderLock);
  // The names of the folders copied into or deleted from, read once for
  // many copies or deletes.
  const std::unique_ptr<volumeio::FolderNames> m_names;
  olvo::Mutex m_cleanLock;
  std::set<std::string> m_cleanFolders OLVO_GUARDED_BY(m_cleanLock);  // folders without stale temporaries
  // Last: it finishes the copies in flight, which use the members above,
  // before they go.
  std::unique_ptr<FlushPipeline> m_pipeline;
};
