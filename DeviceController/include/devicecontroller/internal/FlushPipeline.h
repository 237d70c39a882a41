#pragma once
// Makes written files durable on a thread of its own while the next files
// are being written, and finishes them in the order they were begun.
//
// A writer takes a place for each file with Begin, writes the file, and
// then either hands it over with Hand or gives the place up with Drop. The
// flusher thread takes the files handed over at the front of the queue as
// one group: it lands each of them in turn (Work::Land: the file's own
// data flushed, its name given), then seals the whole group with one shared
// flush (the Sealer: what the landings changed, made durable at once), and
// only then reports each file of the group in turn (Work::Report). Drop
// waits until every earlier file is finished. So whatever the writer and
// the finishing work report comes out in the order the files were begun,
// and a file is reported done only once its group is sealed.
//
// Files in flight are bounded both in number and in the bytes handed over
// and not yet finished; Begin waits for a free place. Work that lands at
// next to no cost (JoinsLate: a delete) also takes into its group the files
// handed over while the group lands, up to the bound. Many small files make
// a group of many, sealed with one flush; large files make groups of one or
// two, each sealed while the next one is written.
//
// A writer may say that more such work follows at once (HoldSeal): a
// group of it the flusher has caught up with then waits for the rest of
// the burst, up to a short limit, rather than being sealed now and the rest
// again just after. It never waits for a writer that waits itself.
//
// When a file fails to land, the file begun after it is abandoned: its
// writer sees Abandoned() and should stop, and its own finishing work is
// told so, to discard the file. When the shared flush fails, every file the
// group landed fails, and the file begun after the group is abandoned.
//
// Begin, Hand, Drop and Drain are never for the finishing work itself.
// Begin, Hand and Drop come from one writer thread at a time, in sequence
// (checked in debug builds): their order is the files' order; once no file
// is in flight, the next writer may be another thread. Drain may come from
// any thread. The destructor waits for every file in flight.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "olvo/mutex.h"
#include "olvo/sequence_check.h"

class FlushPlace;

class FlushPipeline {
 public:
  // The finishing work of one file, handed over by its writer.
  class Work {
   public:
    virtual ~Work() = default;
    // Runs on the flusher thread after that of every file begun before it;
    // `abandoned` when the file before it failed. Returns false when the
    // file failed; it keeps its outcome for Report.
    virtual bool Land(bool abandoned) = 0;
    // Runs after the group's shared flush, in the order begun; `sealed`
    // when that flush succeeded (a file that did not land ignores it).
    virtual void Report(bool sealed) = 0;
    // Work that lands at next to no cost (a delete): files handed over
    // behind it while its group lands join the group, until the flusher
    // has caught up with the writer, so that one shared flush serves a
    // whole burst rather than whatever had come when the flusher woke.
    virtual bool JoinsLate() const { return false; }
  };
  // Makes the landings of a group durable together: the works that landed,
  // in order (never empty). False when that failed.
  using Sealer = std::function<bool(const std::vector<Work*>& landed)>;

  struct Limits {
    size_t files = 64;          // files in flight
    uint64_t bytes = 16u << 20;  // bytes handed over and not yet finished
  };

  FlushPipeline(Limits limits, Sealer seal);
  ~FlushPipeline();
  FlushPipeline(const FlushPipeline&) = delete;
  FlushPipeline& operator=(const FlushPipeline&) = delete;

  using Place = FlushPlace;

  // A place for one more file, once fewer than `files` are in flight and
  // fewer than `bytes` wait. `files` other than 0 stands for the limits'
  // own, for work that holds next to nothing while it waits (a delete):
  // the more are in flight, the more one shared flush serves.
  std::shared_ptr<Place> Begin(size_t files = 0) OLVO_EXCLUDES(m_lock);
  // Hands the written file of `bytes` over; its work runs on the flusher
  // thread.
  void Hand(const std::shared_ptr<Place>& place, std::shared_ptr<Work> work, uint64_t bytes) OLVO_EXCLUDES(m_lock);
  // Gives up a place that was never handed over, once every file begun
  // before it is finished.
  void Drop(const std::shared_ptr<Place>& place) OLVO_EXCLUDES(m_lock);
  // Waits until no file is in flight.
  void Drain() OLVO_EXCLUDES(m_lock);
  // `more`: work that joins late follows what was handed over, at once
  // (within `limit`): a group of it waits for that work before its shared
  // flush, until then. Otherwise the burst is over: the group is sealed
  // as soon as the flusher has caught up. From the writer.
  void HoldSeal(bool more, std::chrono::milliseconds limit = std::chrono::milliseconds(10)) OLVO_EXCLUDES(m_lock);

 private:
  struct Member {
    std::shared_ptr<Place> place;
    std::shared_ptr<Work> work;
  };
  using Group = std::vector<Member>;

  void Loop() OLVO_EXCLUDES(m_lock);
  // Lands, seals and reports one group, without the lock; false when the
  // file after it is to be abandoned (its last file or its seal failed).
  // The group grows by those that join it late.
  bool Finish(Group& group) OLVO_EXCLUDES(m_lock);
  // Adds to the group the files handed over behind it that join it late;
  // false when none did.
  bool JoinLate(Group& group) OLVO_EXCLUDES(m_lock);
  // Waits on m_changed for `ready` as a writer or a drain, which no group
  // then waits for.
  template <typename Ready>
  void WaitAsWriter(olvo::MutexLock& lock, Ready ready) OLVO_REQUIRES(m_lock);

  Limits m_limits;
  const Sealer m_seal;
  olvo::Mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Place>> m_inFlight OLVO_GUARDED_BY(m_lock);  // in the order begun
  uint64_t m_waitingBytes OLVO_GUARDED_BY(m_lock) = 0;  // handed over, not finished
  bool m_stopping OLVO_GUARDED_BY(m_lock) = false;
  // Until then a caught-up group of late-joining work waits for more.
  std::chrono::steady_clock::time_point m_holdUntil OLVO_GUARDED_BY(m_lock);
  bool m_lingering OLVO_GUARDED_BY(m_lock) = false;  // the flusher waits for more
  int m_writersWaiting OLVO_GUARDED_BY(m_lock) = 0;   // in Begin, Drop or Drain
  std::thread m_thread OLVO_GUARDED_BY(m_lock);  // started by the first Hand, joined by the destructor
  OLVO_SEQUENCE_CHECKER(m_writerSequence);  // Begin, Hand and Drop of the files in flight
};

// One file's place in a FlushPipeline, from Begin until its work ends.
class FlushPlace {
 public:
  bool Abandoned() const { return m_abandoned.load(); }

 private:
  friend class FlushPipeline;
  std::atomic<bool> m_abandoned{false};
  // Read and written by the pipeline only, under its lock (the pipeline's
  // methods that touch them require it; the analysis cannot name another
  // object's lock on a member, so these carry no annotation).
  bool m_handed = false;
  uint64_t m_bytes = 0;
  std::shared_ptr<FlushPipeline::Work> m_work;
};
