#pragma once
// Steps of a real-window test that must run while a nested loop (a modal
// dialog, an open drop-down) has the thread: polled on the GLib loop that
// the nested loop runs on.
#include <glib.h>

#include <functional>

namespace guitest {

// Polls `step` every 20 ms until it answers false.
class Poller {
 public:
  explicit Poller(std::function<bool()> step) : m_step(std::move(step)) {
    m_source = g_timeout_add(20, &Poller::Tick, this);
  }
  ~Poller() {
    if (m_source != 0) g_source_remove(m_source);
  }
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

 private:
  static gboolean Tick(gpointer self) {
    auto* p = static_cast<Poller*>(self);
    if (p->m_step()) return G_SOURCE_CONTINUE;
    p->m_source = 0;
    return G_SOURCE_REMOVE;
  }
  std::function<bool()> m_step;
  guint m_source = 0;
};

}  // namespace guitest
