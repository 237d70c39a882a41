#pragma once
// The file operations a device job asks of its earbud's volume.
#include <functional>

#include "olvo/cstring.h"
#include "olvo/types.h"

class CDeviceJob;

// Result codes of the volume file service.
inline constexpr DWORD kUmsSuccess = 0x10000000;
inline constexpr DWORD kUmsFailed = 0x20000000;
inline constexpr DWORD kUmsPathMissing = 0x20000001;  // the path to delete or to list was not there
inline constexpr DWORD kUmsTimedOut = 0x20000002;     // a delete did not end within its time-out
// The operation can never succeed as asked (a name the volume refuses, a
// target off the volume, a file in the way): trying again changes nothing.
inline constexpr DWORD kUmsRefused = 0x20000003;
// A copy's data is written; its result comes later (StartTransfer).
inline constexpr DWORD kUmsPending = 0x10000001;
inline constexpr DWORD kUmsCancelled = 0x40000000;

class IVolumeFileService {
 public:
  virtual ~IVolumeFileService() = default;

  // Lists `target` (a folder on the volume, or the volume root), reporting
  // each new file to `job`. Files go to the earbud's stores; with
  // `registerRoot` the listed folder itself is registered too. A folder
  // that is not there (on a volume that is) gives kUmsPathMissing.
  virtual DWORD ListFile(CString target, int recursive, CDeviceJob* job, int registerRoot) = 0;
  // Copies the PC file `source` into `targetFolder` on the volume, under
  // `targetName` (the source's name when empty), reporting progress to `job`.
  virtual DWORD TransferFile(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                             CString targetName) = 0;
  // The same copy, but it may return kUmsPending once the data is written:
  // the flush, the rename and the store record then follow on another
  // thread while the caller goes on, and `done` hears the result there,
  // after the results of every copy started before it. Any other result is
  // final, and `done` is not called. By default the copy is TransferFile.
  virtual DWORD StartTransfer(int overwrite, CDeviceJob* job, int storage, CString source, CString targetFolder,
                              CString targetName, std::function<void(DWORD result)> done) {
    (void)done;
    return TransferFile(overwrite, job, storage, std::move(source), std::move(targetFolder), std::move(targetName));
  }
  // Deletes `path` from the volume and the stores. With a time-out (ms, 0
  // for none) the deletion gives up waiting after that long: kUmsTimedOut.
  virtual DWORD DeleteContentsFromDevice(int storage, CString path, DWORD timeoutMs) = 0;
  // The same delete, but it may return kUmsPending at once: the deletion,
  // the flush of its folder and the store update then follow on another
  // thread, and `done` hears the result there, after the results of every
  // copy and delete started before it. `cancelled` is asked before the file
  // is deleted: true leaves it and gives kUmsCancelled. Any other result is
  // final, and `done` is not called. By default the delete is
  // DeleteContentsFromDevice.
  virtual DWORD StartDelete(int storage, CString path, DWORD timeoutMs, std::function<bool()> cancelled,
                            std::function<void(DWORD result)> done) {
    (void)done;
    if (cancelled && cancelled()) return kUmsCancelled;
    return DeleteContentsFromDevice(storage, std::move(path), timeoutMs);
  }
  // Waits until every copy and delete started before has reported its end.
  virtual void AwaitPending() {}
  // `more`: more deletes of the same burst follow the ones started, at
  // once; their folders' flush may wait a moment for them and serve them
  // all. Otherwise the burst is over.
  virtual void DeletesFollow(bool more) { (void)more; }
  // 1 asks the running operation to stop; 0 withdraws the request.
  virtual void SetCancelFlag(int value) = 0;
};
