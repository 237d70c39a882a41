#pragma once
// What a device job reports to the code that created it: its start and end
// events, byte progress and the files a listing found.
#include <memory>
#include <vector>

#include "olvo/cstring.h"
#include "olvo/types.h"

// Job types.
inline constexpr int kDeviceJobTransfer = 0;
inline constexpr int kDeviceJobListing = 1;
inline constexpr int kDeviceJobListingTargetPath = 2;
inline constexpr int kDeviceJobDelete = 3;

// Event types.
inline constexpr int kDeviceJobStarted = 0;
inline constexpr int kDeviceJobEnded = 1;

// Job results, the event code of an end event.
inline constexpr int kDeviceJobSuccess = 0;
inline constexpr int kDeviceJobCancelled = 1;
inline constexpr int kDeviceJobFailed = 2;
inline constexpr int kDeviceJobException = 5;     // the job's work threw
inline constexpr int kDeviceJobPathMissing = 8;   // a delete found nothing to delete
inline constexpr int kDeviceJobTimedOut = 14;     // a delete did not finish within its time-out

// One file of a delete that takes several files: its path as it was asked
// for and its own end code.
struct DeviceFileResult {
  CString path;
  int result = kDeviceJobSuccess;
};

// Every file of `paths` with the same end code: a batch not yet tried, or
// refused whole.
inline std::shared_ptr<std::vector<DeviceFileResult>> SameFileResults(const std::vector<CString>& paths, int result) {
  auto results = std::make_shared<std::vector<DeviceFileResult>>();
  results->reserve(paths.size());
  for (const CString& path : paths) results->push_back({path, result});
  return results;
}

// One event of a device job; the receiver gets its own copy.
struct DeviceJobEvent {
  int JobID = 0;
  CString DeviceID;
  int DeviceJobType = 0;
  int DeviceJobEventType = 0;
  int DeviceJobError = 0;  // the job's result; 0 in a start event unless cancelled before it ran
  int Reserved = 0;
  CString Text1, Text2, Text3;
  CString Subject;  // the source of a transfer, the path of a delete, empty for listings
  // The end of a delete of several files: each file's own end, in the
  // order asked (a file never tried ends cancelled). DeviceJobError is
  // then the batch's: cancelled when any file was, else failed when any
  // file failed. Shared, not copied, as the event goes up.
  std::shared_ptr<const std::vector<DeviceFileResult>> Results;
};

// Receiver of a device job's reports. Events, listing results and the
// progress of listings and deletes arrive on the earbud's job thread; the
// progress of transfers on the job's delivery thread, one report at a time.
// The receiver must stay alive until the job is deleted after its end event.
class DeviceJobEventDelegate {
 public:
  virtual void OnDeviceJobEvent(DeviceJobEvent event) = 0;
  virtual void OnProgressChanged(UINT64 current, UINT64 total) = 0;
  // Progress of a job created with the parallel flag.
  virtual void OnParallelProgressChanged(UINT64 /*current*/, UINT64 /*total*/, CString /*deviceID*/) {}
  virtual void OnListingResult(CString path, CString deviceID) = 0;
  // A copy's data is written and it goes on being flushed elsewhere while
  // the earbud's job thread takes its next job; its end event follows once
  // it is durable (or failed). Raised on the earbud's job thread, never
  // after the end event.
  virtual void OnDeviceJobWritten(int /*jobID*/, CString /*deviceID*/) {}

 protected:
  ~DeviceJobEventDelegate() = default;
};
