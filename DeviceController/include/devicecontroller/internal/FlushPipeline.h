#pragma once
// Makes written files durable on a thread of its own while the next file is
// being written, and finishes them in the order they were begun.
//
// A writer takes a place for each file with Begin, writes the file, and
// then either hands it over with Hand or gives the place up with Drop. The
// flusher thread runs the finishing work of each handed file (flush,
// rename, reports) after that of every file begun before it; Drop too
// waits until every earlier file is finished. So whatever the writer and
// the finishing work report comes out in the order the files were begun.
//
// At most `places` files are in flight: with two, one is being finished
// while the next is written. Begin waits for a free place.
//
// When a file's finishing work reports a failure, the file begun after it
// is abandoned: its writer sees Abandoned() and should stop, and its own
// finishing work is told so, to discard the file.
//
// Begin, Hand, Drop and Drain are for the writer's thread, never for the
// finishing work itself. The destructor waits for every file in flight.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class FlushPlace;

class FlushPipeline {
 public:
  // The finishing work of one file, handed over by its writer.
  class Work {
   public:
    virtual ~Work() = default;
    // Runs on the flusher thread after the work of every file begun before
    // it; `abandoned` when the file before it failed. `next` is the work of
    // the file behind it when that has been handed over too, else null: it
    // may be started on here, and its own call still comes. Returns false
    // when the file failed.
    virtual bool Finish(bool abandoned, Work* next) = 0;
  };

  using Place = FlushPlace;

  explicit FlushPipeline(size_t places = 2) : m_places(places < 1 ? 1 : places) {}
  ~FlushPipeline();
  FlushPipeline(const FlushPipeline&) = delete;
  FlushPipeline& operator=(const FlushPipeline&) = delete;

  // A place for one more file, once fewer than `places` are in flight.
  std::shared_ptr<Place> Begin();
  // Hands the written file over; its work runs on the flusher thread.
  void Hand(const std::shared_ptr<Place>& place, std::shared_ptr<Work> work);
  // Gives up a place that was never handed over, once every file begun
  // before it is finished.
  void Drop(const std::shared_ptr<Place>& place);
  // Waits until no file is in flight.
  void Drain();

 private:
  void Loop();

  const size_t m_places;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Place>> m_inFlight;  // guarded by m_lock; in the order begun
  bool m_stopping = false;                        // guarded by m_lock
  std::thread m_thread;                           // started by the first Hand
};

// One file's place in a FlushPipeline, from Begin until its work ends.
class FlushPlace {
 public:
  bool Abandoned() const { return m_abandoned.load(); }

 private:
  friend class FlushPipeline;
  std::atomic<bool> m_abandoned{false};
  bool m_handed = false;         // guarded by the pipeline's lock
  std::shared_ptr<FlushPipeline::Work> m_work;  // guarded by the pipeline's lock
};
