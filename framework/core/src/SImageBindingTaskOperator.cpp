#include "framework/SImageBindingTaskOperator.h"

#include <vector>

#include "framework/SBindingImage.h"
#include "framework/SDispatcher.h"

namespace {

// The "loaded" message. It holds a reference on its image until it is
// deleted, delivered or not: the dispatcher deletes undelivered the
// messages still queued when its loop has ended (a program closing while
// the worker finishes a picture), and a reference given up only by the
// receiver would keep the image for ever.
class LoadedNotice : public SInvokeArgument {
 public:
  explicit LoadedNotice(SBindingImage* image) : SInvokeArgument(kBindingImageLoadedMessage, 0), m_image(image) {
    m_image->AddRef();
  }
  ~LoadedNotice() override { m_image->Release(); }
  LoadedNotice(const LoadedNotice&) = delete;
  LoadedNotice& operator=(const LoadedNotice&) = delete;

 private:
  SBindingImage* const m_image;
};

}  // namespace

SImageBindingTask::SImageBindingTask(SBindingImage* target, int kind) : m_kind(kind), m_target(target) {
  if (m_target) m_target->AddRef();
}

SImageBindingTask::~SImageBindingTask() {
  if (m_target) m_target->Release();
}

SImageBindingTaskOperator::~SImageBindingTaskOperator() {
  Stop();
  Join();
  std::deque<SImageBindingTask*> left;
  {
    olvo::MutexLock lock(m_queueLock);
    left.swap(m_queue);
    m_queueEvent.ResetEvent();
  }
  for (SImageBindingTask* task : left) delete task;
}

SImageBindingTaskOperator& SImageBindingTaskOperator::GetInstance() {
  static SImageBindingTaskOperator worker;
  return worker;
}

void SImageBindingTaskOperator::AddTask(SImageBindingTask* task) {
  if (!task || !task->GetTarget()) {
    delete task;
    return;
  }
  // Tasks leave the queue under the lock but are deleted after it: their
  // last reference may delete an image.
  std::vector<SImageBindingTask*> dropped;
  {
    olvo::MutexLock lock(m_queueLock);
    const CString& key = task->GetTarget()->GetKey();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if ((*it)->GetTarget()->GetKey() == key) {
        dropped.push_back(*it);
        m_queue.erase(it);
        break;
      }
    }
    m_queue.push_front(task);
    m_queueEvent.Set();
    while (static_cast<int>(m_queue.size()) > m_limit) {
      dropped.push_back(m_queue.back());
      m_queue.pop_back();
    }
    if (m_queue.empty()) m_queueEvent.ResetEvent();
  }
  for (SImageBindingTask* old : dropped) delete old;
}

int SImageBindingTaskOperator::GetWaitingCount() {
  olvo::MutexLock lock(m_queueLock);
  return static_cast<int>(m_queue.size());
}

void SImageBindingTaskOperator::SetWaitingLimit(int limit) {
  olvo::MutexLock lock(m_queueLock);
  m_limit = limit < 0 ? 0 : limit;
}

unsigned SImageBindingTaskOperator::Run() {
  const unsigned code = RunTasks();
  // Its owner may start it again on another thread.
  OLVO_DETACH_SEQUENCE(m_runSequence);
  return code;
}

unsigned SImageBindingTaskOperator::RunTasks() {
  OLVO_CHECK_SEQUENCE(m_runSequence);
  for (;;) {
    const int which = SWaitableEvent::WaitAny({&StopEvent(), &m_queueEvent});
    if (which == 0) return 0;
    if (which != 1) continue;
    SImageBindingTask* task = nullptr;
    {
      olvo::MutexLock lock(m_queueLock);
      if (!m_queue.empty()) {
        task = m_queue.front();
        m_queue.pop_front();
      }
      if (m_queue.empty()) m_queueEvent.ResetEvent();
    }
    if (!task) continue;
    task->started = TRUE;
    SBindingImage* target = task->GetTarget();
    if (task->GetKind() == SImageBindingTask::kImage)
      target->SetLoadable(target->LoadImage());
    else
      target->LoadSecondImage();
    // The notice takes its own reference while the task still holds one,
    // so the image cannot go away in between.
    if (SDispatcher* dispatcher = SDispatcher::GetInstance()) dispatcher->Invoke(new LoadedNotice(target), target);
    task->done = TRUE;
    delete task;
  }
}
